/*
 * Ties the helper's view to the sign-in flow. The flow's page signals become status phases in the
 * view, while its end signals, or the user closing the window, lead through accept() or reject()
 * to done(). Construction already asks for the first page, so the sign-in is under way before
 * ShowModal() hands the window to the modal seam.
 */
#include "signin/HelperSignInWindow.h"

#include "base/App.h"
#include "signin/HelperSignInView.h"
#include "signin/SignInFlow.h"
#include "widgetkit/ModalSeam.h"

#include <QDialog>

HelperSignInWindow::HelperSignInWindow(QObject* parent) : tavrin::ExternalWindow(parent)
{
    mView = std::make_unique<tavrin::HelperSignInView>();
    // No helper runs yet, so this only stores the text; the first message sent starts the helper
    // and shows it.
    mView->setStatus(QStringLiteral("initial"), tavrin::SignInFlow::kLoginLoadingLS());
    connect(mView.get(), &tavrin::HelperSignInView::closedByUser, this, [this] { reject(); });
    connect(mView.get(), &tavrin::HelperSignInView::loginTimerFired, this,
            [this] { App::RunGuarded([this] { LoginTimer_Action(); }); });
    connect(mView.get(), &tavrin::HelperSignInView::testButtonPressed, this,
            [this] { App::RunGuarded([this] { TestButton_Action(); }); });

    mFlow = std::make_unique<tavrin::SignInFlow>(*mView);
    connect(mFlow.get(), &tavrin::SignInFlow::pageLoading, this,
            [this](const QString& text) { mView->setStatus(QStringLiteral("loading"), text); });
    connect(mFlow.get(), &tavrin::SignInFlow::pageLoaded, this,
            [this](const QString& text) { mView->setStatus(QStringLiteral("loaded"), text); });
    connect(mFlow.get(), &tavrin::SignInFlow::pageFailed, this,
            [this] { mView->setStatus(QStringLiteral("failed"), QString()); });
    connect(mFlow.get(), &tavrin::SignInFlow::signedIn, this, [this] { accept(); });
    connect(mFlow.get(), &tavrin::SignInFlow::windowGone, this, [this] { reject(); });

    // The window opens with the sign-in: the helper shows it as the first page is asked for.
    mFlow->LoginHTMLViewer_Open();
}

HelperSignInWindow::~HelperSignInWindow()
{
    // The flow uses the view; the view closes the helper's window.
    mFlow.reset();
    // Second, because the flow's destructor still calls setRequestHandler() on the view.
    mView.reset();
}

void HelperSignInWindow::ShowModal()
{
    HelperSignInWindow window;
    tavrin::ModalSeam::Exec(window);
}

QString HelperSignInWindow::statusText() const
{
    return mView->statusText();
}

bool HelperSignInWindow::progressWheelVisible() const
{
    return mView->progressWheelVisible();
}

void HelperSignInWindow::done(int result)
{
    // The first result wins. The flag falls before the view closes and the signals go out, so a
    // reject() called from one of their slots cannot end the window twice.
    if (!mOpen)
        return;
    mOpen = false;
    setResult(result);
    mView->close();
    if (result == QDialog::Accepted)
        emit accepted();
    else
        emit rejected();
    emit finished(result);
}

void HelperSignInWindow::accept()
{
    done(QDialog::Accepted);
}

void HelperSignInWindow::reject()
{
    done(QDialog::Rejected);
}

void HelperSignInWindow::TestButton_Action()
{
    mFlow->injectJavaScript();
}

void HelperSignInWindow::LoginTimer_Action()
{
    // Loads a page only while the flow's status is "logged out", which it reaches when a page
    // completes after doLogOut().
    mFlow->doLogin();
}
