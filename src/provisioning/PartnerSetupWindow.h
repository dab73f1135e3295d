#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrin {

class OKCancelButton;

// The partner set-up window: tells the user that a folder and all it holds will be shared with
// GlintWerk, offers the default folder on the desktop or one the user picks, and on OK hands the
// choice to PartnerSetup::AcceptFolder. It stays open with a message when that cannot be done.
class GlintWerkSetupWindow : public QDialog {
    Q_OBJECT
public:
    explicit GlintWerkSetupWindow(QWidget* parent = nullptr);

    // The default delivery folder's name on the user's desktop.
    QString folderName = QStringLiteral("GlintWerk-Delivery");
    // The folder the user picked, once userChoseFolder.
    QString folder;
    bool userChoseFolder = false;

    QLabel* Canvas1() const { return mCanvas; }
    QLabel* Label1() const { return mLabel1; }
    QPushButton* selectFolderButton() const { return mSelectFolderButton; }
    QLineEdit* TextField2() const { return mTextField; }
    QLabel* Label2() const { return mLabel2; }
    OKCancelButton* OKCancelButton1() const { return mButtons; }
    QLabel* Label3() const { return mLabel3; }

    static QString Text1();
    static QString Text2();
    static QString Text3();

public slots:
    void selectFolderButton_Action();
    void OKCancelButton1_Action();
    void OKCancelButton1_CancelAction();
    // Escape answers like Cancel; there is no close box.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Event_Open();
    void Canvas1_Open();
    // folderName := the first free name after the one the window opened with; the hint follows.
    void SettleFolderName();

    QLabel* mCanvas;
    QLabel* mLabel1;
    QPushButton* mSelectFolderButton;
    QLineEdit* mTextField;
    QLabel* mLabel2;
    OKCancelButton* mButtons;
    QLabel* mLabel3;
    bool mOpened = false;
    QString mBaseFolderName;
    // The suggested folder this window made so that the folder dialog could select it; removed
    // again (when still empty) unless it is the folder that OK uses.
    QString mMadeFolder;
    void RemoveMadeFolder();
};

} // namespace tavrin
