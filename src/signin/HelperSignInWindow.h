#pragma once

#include "widgetkit/ExternalWindow.h"

#include <memory>

namespace tavrin {
class HelperSignInView;
class SignInFlow;
} // namespace tavrin

// The sign-in window: the service's sign-in pages with a status line and a progress wheel below
// them. The window itself is shown by the web-view helper program, so the web engine never runs
// in the application; the sign-in (tavrin::SignInFlow) runs here, drives the window through its
// view, and closes it once the daemon has accepted the device token. Built, it shows the window
// and starts the sign-in; the modal seam waits for its end.
class HelperSignInWindow : public tavrin::ExternalWindow {
    Q_OBJECT
public:
    explicit HelperSignInWindow(QObject* parent = nullptr);
    ~HelperSignInWindow() override;

    // The start-up step: a new window, shown modally through the modal seam, until it closes.
    static void ShowModal();

    tavrin::SignInFlow& flow() const { return *mFlow; }
    tavrin::HelperSignInView& view() const { return *mView; }

    // What the status line shows and whether the wheel turns.
    QString statusText() const;
    bool progressWheelVisible() const;

    bool isOpen() const override { return mOpen; }
    void done(int result) override;
    void accept();
    void reject();

    // The test button: runs the built-in e-mail capture script in the current page. Text typed
    // anywhere is never run as page script.
    void TestButton_Action();
    void LoginTimer_Action();

signals:
    void accepted();
    void rejected();

private:
    std::unique_ptr<tavrin::HelperSignInView> mView;
    std::unique_ptr<tavrin::SignInFlow> mFlow;
    bool mOpen = true;
};
