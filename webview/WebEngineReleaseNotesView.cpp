/*
 * Shows release notes in a web page that is built on first use. Html given to setHtml() is put to
 * the navigation filter once, as about:blank, and showOwnHtml() then marks the coming load so that
 * NotesPage lets it through unasked. Other main-frame navigations, those from load() among them,
 * reach the filter through acceptNavigationRequest(). New-window requests and failed loads leave
 * as signals.
 */
#include "WebEngineReleaseNotesView.h"

#include "ConsolePage.h"

#include <QVBoxLayout>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <QWidget>

namespace Updater {

namespace {

// Release notes are shown as given: nothing they name is fetched.
class BlockRequests : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        // Notes set as html travel as a data: address, so that scheme has to be left alone.
        const QString scheme = info.requestUrl().scheme();
        if (scheme != QLatin1String("data") && scheme != QLatin1String("about"))
            info.block(true);
    }
};

class NotesPage : public ConsolePage {
public:
    NotesPage(QWebEngineProfile* profile, ReleaseNotesView& view) : ConsolePage(profile), mView(view) {}

    // The next main-frame load of a data address is our own page, already put to the filter.
    bool ownLoadPending = false;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        // Frames inside the notes may not navigate at all, and the filter is not asked.
        if (!isMainFrame)
            return false;
        // One pass for each mark: the first data: load clears the flag, and a second one goes to
        // the filter. A navigation with another scheme leaves the flag set.
        if (ownLoadPending && url.scheme() == QLatin1String("data")) {
            ownLoadPending = false;
            return true;
        }
        return !mView.cancelNavigation(url);
    }

private:
    ReleaseNotesView& mView;
};

} // namespace

WebEngineReleaseNotesView::WebEngineReleaseNotesView(QWidget* parentWidget, QObject* parent) : ReleaseNotesView(parent)
{
    mContainer = new QWidget(parentWidget);
    auto* layout = new QVBoxLayout(mContainer);
    layout->setContentsMargins(0, 0, 0, 0);
}

WebEngineReleaseNotesView::~WebEngineReleaseNotesView()
{
    // The view and the page must go before their profile.
    delete mView.data();
    // The view is null here if its parent widget has already deleted it, and the page is null if
    // no notes were loaded; deleting null does nothing. The profile, a child of this object, goes
    // later in ~QObject.
    delete mPage;
}

QWidget* WebEngineReleaseNotesView::widget() const
{
    return mContainer;
}

void WebEngineReleaseNotesView::ensurePage()
{
    // The container belongs to the parent widget and may have gone; no page is then made, so
    // callers check mPage.
    if (mPage || !mContainer)
        return;
    mProfile = new QWebEngineProfile(this);
    mProfile->setUrlRequestInterceptor(new BlockRequests(mProfile));
    mProfile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    mProfile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    auto* page = new NotesPage(mProfile, *this);
    mPage = page;
    QWebEngineSettings* settings = mPage->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    connect(mPage, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        // No page of ours takes it: the window decides where the address goes.
        emit newWindowRequested(request.requestedUrl());
    });
    // loadFinished carries only a bool, so the code and the text are fixed.
    connect(mPage, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (!ok)
            emit loadError(-1, QStringLiteral("The release notes could not be shown"));
    });
    mView = new QWebEngineView(mContainer);
    mView->setPage(mPage);
    mView->setContextMenuPolicy(Qt::NoContextMenu);
    mContainer->layout()->addWidget(mView);
}

void WebEngineReleaseNotesView::setHtml(const QString& html)
{
    if (cancelNavigation(QUrl(QStringLiteral("about:blank"))))
        return;
    showOwnHtml(html);
}

void WebEngineReleaseNotesView::showOwnHtml(const QString& html)
{
    ensurePage();
    if (!mPage)
        return;
    // ensurePage() makes no other kind of page, so the cast holds. The flag must be up before
    // setHtml() starts the navigation, or the filter would be asked about the data: address.
    static_cast<NotesPage*>(mPage)->ownLoadPending = true;
    mPage->setHtml(html, QUrl());
}

void WebEngineReleaseNotesView::load(const QUrl& url)
{
    ensurePage();
    if (mPage)
        mPage->load(url);
}

} // namespace Updater
