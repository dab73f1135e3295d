/*
 * Turns the application's messages into loads on a hidden page, and the page's events into
 * messages back. "html" goes straight to the view, while "allow" notes its address in mAllowed and
 * then loads it, so that the navigation filter knows that load and lets it pass. A navigation the
 * filter does not know is cancelled and sent out as "navigate".
 */
#include "ReleaseNotesHelper.h"

#include "WebEngineReleaseNotesView.h"
#include "common/WebViewMessages.h"

#include <QWidget>

ReleaseNotesHelper::ReleaseNotesHelper(QObject* parent) : QObject(parent)
{
    // The page needs a widget to live in; like the update window's viewer, it is never shown.
    mHost = new QWidget();
    mHost->resize(0, 0);
    mView = new Updater::WebEngineReleaseNotesView(mHost, this);
    mView->setNavigationFilter([this](const QUrl& url) {
        // The pass works once: after "allow" for page A, the load of A clears mAllowed and goes
        // on, and a later click on a link to A is put to the application again.
        if (!mAllowed.isEmpty() && url == mAllowed) {
            mAllowed.clear();
            return false;
        }
        emit send({{QStringLiteral("type"), QStringLiteral("navigate")},
                   {QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}});
        return true;
    });
    connect(mView, &Updater::ReleaseNotesView::newWindowRequested, this, [this](const QUrl& url) {
        emit send({{QStringLiteral("type"), QStringLiteral("newWindow")},
                   {QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}});
    });
    connect(mView, &Updater::ReleaseNotesView::loadError, this, [this](int number, const QString& text) {
        emit send({{QStringLiteral("type"), QStringLiteral("error")},
                   {QStringLiteral("code"), number},
                   {QStringLiteral("message"), text}});
    });
}

ReleaseNotesHelper::~ReleaseNotesHelper()
{
    // Left to ~QObject, the view would outlive mAllowed, which its filter uses.
    delete mView;
    delete mHost;
}

void ReleaseNotesHelper::handle(const QJsonObject& message)
{
    const QString type = message.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("html")) {
        // The application has put the load to its window already.
        mView->showOwnHtml(message.value(QStringLiteral("html")).toString());
    } else if (type == QLatin1String("allow")) {
        const QUrl url(message.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
        if (!tavrin::WebViewMessages::IsLoadableUrl(url)) {
            qWarning("tavrin-webview: a load of a page that is not on the web was refused");
            return;
        }
        mAllowed = url;
        mView->load(mAllowed);
    } else if (type == QLatin1String("close")) {
        emit finished();
    }
}
