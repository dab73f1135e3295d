/*
 * Shows release notes through a helper process, with which it exchanges small JSON messages.
 * setHtml sends the page once the navigation filter agrees; the helper's replies go to handle(),
 * which puts navigations to the same filter and turns the rest into signals. The helper process
 * object is a child of the viewer and is stopped in the destructor.
 */
#include "update/window/HelperReleaseNotesView.h"

#include "base/App.h"
#include "common/RuntimeException.h"
#include "common/WebViewHelperProcess.h"

#include <QWidget>

namespace Updater {

HelperReleaseNotesView::HelperReleaseNotesView(QWidget* parentWidget, QObject* parent) : ReleaseNotesView(parent)
{
    // Belongs to parentWidget, which may delete it first; the guarded pointer then becomes null.
    mPlace = new QWidget(parentWidget);
    mProcess = new tavrin::WebViewHelperProcess(QStringLiteral("release-notes"), this);
    connect(mProcess, &tavrin::WebViewHelperProcess::message, this,
            [this](const QJsonObject& message) { App::RunGuarded([&] { handle(message); }); });
    connect(mProcess, &tavrin::WebViewHelperProcess::ended, this,
            [this](const QString& how) { emit loadError(-1, how); });
}

HelperReleaseNotesView::~HelperReleaseNotesView()
{
    mProcess->stop();
}

QWidget* HelperReleaseNotesView::widget() const
{
    return mPlace;
}

qint64 HelperReleaseNotesView::helperProcessID() const
{
    return mProcess->processID();
}

void HelperReleaseNotesView::setHtml(const QString& html)
{
    // The page has no address of its own, so the filter is asked about the blank one.
    if (cancelNavigation(QUrl(QStringLiteral("about:blank"))))
        return;
    try {
        mProcess->send({{QStringLiteral("type"), QStringLiteral("html")}, {QStringLiteral("html"), html}});
    } catch (const tavrin::RuntimeException& e) {
        // Notes that cannot be shown are a load error, which the window takes in its stride.
        emit loadError(-1, e.Message());
    }
}

void HelperReleaseNotesView::handle(const QJsonObject& message)
{
    const QString type = message.value(QStringLiteral("type")).toString();
    // Strict parsing leaves a malformed address invalid instead of repairing it.
    const QUrl url(message.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    if (type == QLatin1String("navigate")) {
        // Consent is an "allow" message that repeats the address; a cancelled navigation gets no
        // answer.
        if (!cancelNavigation(url))
            mProcess->send({{QStringLiteral("type"), QStringLiteral("allow")}, {QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}});
    } else if (type == QLatin1String("newWindow")) {
        emit newWindowRequested(url);
    } else if (type == QLatin1String("error")) {
        emit loadError(message.value(QStringLiteral("code")).toInt(), message.value(QStringLiteral("message")).toString());
    }
}

} // namespace Updater
