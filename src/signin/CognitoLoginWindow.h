#pragma once

#include <QDialog>

#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QTimer;
class QWebEngineView;

namespace tavrin {
class SignInFlow;
class WebEngineSignInView;
} // namespace tavrin

// The sign-in window: the service's sign-in pages in an embedded web view, a status line and a
// progress wheel below it. The behaviour lives in tavrin::SignInFlow; the window forwards its
// controls to it and closes once the daemon has accepted the device token.
class CognitoLoginWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 652;
    static constexpr int kHeight = 682;

    explicit CognitoLoginWindow(QWidget* parent = nullptr);
    ~CognitoLoginWindow() override;

    // The start-up step: a new window, shown modally through the modal seam, until it closes.
    static void ShowModal();

    tavrin::SignInFlow& flow() const { return *mFlow; }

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

    // The test button: runs the built-in e-mail capture script in the current page. Text typed
    // anywhere is never run as page script.
    void PushButton1_Action();
    void Timer1_Action();
    void Timer2_Action() {}

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetStatusLine(int left, int baseWidth, const QString& text);
    void PlaceControls();
    void AddEditHandlers();

    std::unique_ptr<tavrin::WebEngineSignInView> mView;
    std::unique_ptr<tavrin::SignInFlow> mFlow;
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
