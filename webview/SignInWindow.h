#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QTimer;
class QWebEngineView;
class WebEngineSignInView;

// The sign-in window as the user sees it: the service's sign-in pages in a web view, a status line
// and a progress wheel below it, and test controls that nothing enables. The application drives
// it from its own process (its sign-in flow); this window only shows and reports.
class SignInWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 652;
    static constexpr int kHeight = 682;
    // How long after showing the window asks for the focus once more.
    static constexpr int kActivateAgainMs = 250;

    explicit SignInWindow(const QString& captureScript, QWidget* parent = nullptr);
    ~SignInWindow() override;

    WebEngineSignInView& view() const { return *mView; }

    // The status line and the wheel: "initial" sets the text alone; "loading" shows the wheel
    // and the text at the left; "loaded" hides the wheel and moves the text into its place;
    // "failed" hides the wheel.
    void setStatus(const QString& phase, const QString& text);

    // The controls.
    QWebEngineView* LoginHTMLViewer() const;
    QProgressBar* LoginProgressWheel() const { return mProgressWheel; }
    QLabel* LoginStatusLabel() const { return mStatusLabel; }
    QTimer* Timer1() const { return mTimer1; }
    QTimer* Timer2() const { return mTimer2; }
    QPushButton* PushButton1() const { return mPushButton1; }
    QLineEdit* TextField1() const { return mTextField1; }
    QTextEdit* TextArea1() const { return mTextArea1; }
    QLineEdit* TextField2() const { return mTextField2; }
    QLineEdit* TextField3() const { return mTextField3; }

signals:
    void loginTimerFired();
    void testButtonPressed();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The status line's colour for the window's palette.
    void ShowStatusInBlack();
    void SetStatusLine(int left, int baseWidth, const QString& text);
    void PlaceControls();
    void AddEditHandlers();

    WebEngineSignInView* mView = nullptr;
    QProgressBar* mProgressWheel = nullptr;
    QLabel* mStatusLabel = nullptr;
    QTimer* mTimer1 = nullptr;
    QTimer* mTimer2 = nullptr;
    QPushButton* mPushButton1 = nullptr;
    QLineEdit* mTextField1 = nullptr;
    QTextEdit* mTextArea1 = nullptr;
    QLineEdit* mTextField2 = nullptr;
    QLineEdit* mTextField3 = nullptr;
    // The status line's left edge and its width at the window's first width.
    int mStatusLeft = 48;
    int mStatusBaseWidth = 584;
};
