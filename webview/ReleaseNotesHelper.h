#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>

class QWidget;

namespace Updater {
class WebEngineReleaseNotesView;
}

// The helper's side of the release notes: the notes page of the update window, which shows it
// nowhere (its viewer has no size). Every navigation after the page's own load is held and put
// to the application, which answers with "allow" when the window lets it go on.
class ReleaseNotesHelper : public QObject {
    Q_OBJECT
public:
    explicit ReleaseNotesHelper(QObject* parent = nullptr);
    ~ReleaseNotesHelper() override;

    Updater::WebEngineReleaseNotesView& view() const { return *mView; }
    void handle(const QJsonObject& message);

signals:
    void send(const QJsonObject& message);
    void finished();

private:
    QWidget* mHost = nullptr;
    Updater::WebEngineReleaseNotesView* mView = nullptr;
    QUrl mAllowed;
};
