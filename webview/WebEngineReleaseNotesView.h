#pragma once

#include "update/window/ReleaseNotesView.h"

#include <QPointer>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace Updater {

// The release-notes viewer on the web engine: a private, off-the-record profile; JavaScript,
// local file access and every network request off (the page is text we were given, shown with a
// blank base). The engine starts only with the first page, so a window that shows no notes
// costs nothing.
class WebEngineReleaseNotesView : public ReleaseNotesView {
    Q_OBJECT
public:
    explicit WebEngineReleaseNotesView(QWidget* parentWidget, QObject* parent = nullptr);
    ~WebEngineReleaseNotesView() override;

    QWidget* widget() const override;
    // The page, once the first notes were shown (nullptr before).
    QWebEnginePage* page() const { return mPage; }
    void setHtml(const QString& html) override;
    // Shows the page without putting it to the filter first (it has been already).
    void showOwnHtml(const QString& html);
    // Goes to the address; the filter decides as for any navigation.
    void load(const QUrl& url);

private:
    void ensurePage();

    QPointer<QWidget> mContainer;
    QPointer<QWebEngineView> mView;
    QWebEngineProfile* mProfile = nullptr;
    QWebEnginePage* mPage = nullptr;
};

} // namespace Updater
