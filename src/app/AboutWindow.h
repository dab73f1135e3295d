#pragma once

#include <QDateTime>
#include <QDialog>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;

// The About box over the partner artwork: program name and version with the build date, the
// installed daemon's version, the maker's notice and address, and the support address as a link
// that opens a new mail.
class AboutWindow : public QDialog {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget* parent = nullptr);

    // The version text: "<program> v<version> (<yymmdd>)", and when the daemon reported a version
    // a second line "tavrind v<daemon version>".
    static QString VersionText(const QString& programName, const QString& version, const QDateTime& buildDate,
                               const QString& daemonVersion);
    // The running executable's file name without ".exe".
    static QString ProgramName(const QString& executablePath);

    QLabel* VersionLabel = nullptr;
    QPushButton* OKButton = nullptr;
    QLabel* AddressLabel = nullptr;
    QLabel* EmailLabel = nullptr;
    QFrame* EmailUnderline = nullptr;

    // The window's size where the screen has room for it: the artwork's.
    static constexpr int kWidth = 600;
    static constexpr int kHeight = 400;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void VersionLabel_Open();
    void EmailUnderline_Open();
    void EmailLabel_MouseEnter();
    void EmailLabel_MouseExit();
    void EmailLabel_MouseUp();
    void SetLinkBold(bool bold);

    // Holds the artwork and the labels and button on it; scrolls in a window capped to a small screen.
    QWidget* mContent = nullptr;
    bool mPressed = false;
};
