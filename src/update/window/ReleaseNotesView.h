#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace Updater {

// What the update window needs of its release-notes viewer: show an HTML page (no scripts, no
// local files, nothing fetched from elsewhere, a blank base), ask the window before each
// navigation, and report links that want a new window and load failures. The window uses the web
// engine; tests use a fake that raises these events by hand.
class ReleaseNotesView : public QObject {
    Q_OBJECT
public:
    // Answers true to cancel the navigation to the URL.
    using NavigationFilter = std::function<bool(const QUrl& url)>;

    explicit ReleaseNotesView(QObject* parent = nullptr) : QObject(parent) {}
    ~ReleaseNotesView() override = default;

    // The widget the window places; owned by the widget parent it was made with.
    virtual QWidget* widget() const = 0;
    // Shows the page. The load itself is put to the navigation filter first, as every later
    // navigation is.
    virtual void setHtml(const QString& html) = 0;

    void setNavigationFilter(NavigationFilter filter) { mFilter = std::move(filter); }
    // True when the navigation is to be cancelled.
    bool cancelNavigation(const QUrl& url) { return mFilter ? mFilter(url) : false; }

signals:
    void newWindowRequested(const QUrl& url);
    void loadError(int errorNumber, const QString& message);

private:
    NavigationFilter mFilter;
};

} // namespace Updater
