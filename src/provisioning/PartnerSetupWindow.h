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
class PartnerSetupWindow : public QDialog {
    Q_OBJECT
public:
    explicit PartnerSetupWindow(QWidget* parent = nullptr);

    // The default delivery folder's name on the user's desktop.
    QString folderName = QStringLiteral("GlintWerk-Delivery");
    // The folder the user picked, once userChoseFolder.
    QString folder;
    bool userChoseFolder = false;

    QLabel* LogoCanvas() const { return mCanvas; }
    QLabel* IntroLabel() const { return mIntroLabel; }
    QPushButton* selectFolderButton() const { return mSelectFolderButton; }
    QLineEdit* FolderField() const { return mTextField; }
    QLabel* ConfirmationLabel() const { return mConfirmationLabel; }
    OKCancelButton* OKCancelButtons() const { return mButtons; }
    QLabel* CautionLabel() const { return mCautionLabel; }

    static QString IntroText();
    static QString ConfirmationText();
    static QString CautionText();

public slots:
    void selectFolderButton_Action();
    void OKCancelButtons_Action();
    void OKCancelButtons_CancelAction();
    // Escape answers like Cancel; there is no close box.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Event_Open();
    void LogoCanvas_Open();
    // folderName := the first free name after the one the window opened with; the hint follows.
    void SettleFolderName();
    // Widens the field, and the window with it, so that the path shown (the hint or the picked
    // folder) shows whole, up to the screen's width; a longer one keeps its end in view.
    void FitFieldToPath();
    // Gives each text the lines it needs at the font in use, moving what lies below it down.
    void FitTextsToTheirLines();

    QLabel* mCanvas;
    QLabel* mIntroLabel;
    QPushButton* mSelectFolderButton;
    QLineEdit* mTextField;
    QLabel* mConfirmationLabel;
    OKCancelButton* mButtons;
    QLabel* mCautionLabel;
    bool mOpened = false;
    QString mBaseFolderName;
    // The suggested folder this window made so that the folder dialog could select it; removed
    // again (when still empty) unless it is the folder that OK uses.
    QString mMadeFolder;
    void RemoveMadeFolder();
};

} // namespace tavrin
