#pragma once

#include "update/window/ReleaseNotesView.h"

#include <QJsonObject>
#include <QPointer>

namespace tavrin {
class WebViewHelperProcess;
}

namespace Updater {

// The release-notes viewer in the web-view helper program: the page is shown there, and every
// navigation it wants is put to the window's filter here before it may go on. The helper starts
// with the first page, so a window that shows no notes starts nothing, and ends with the viewer.
class HelperReleaseNotesView : public ReleaseNotesView {
    Q_OBJECT
public:
    explicit HelperReleaseNotesView(QWidget* parentWidget, QObject* parent = nullptr);
    ~HelperReleaseNotesView() override;

    // The place the window gives the notes; the page itself is in the helper.
    QWidget* widget() const override;
    void setHtml(const QString& html) override;

    // The helper's process ID while it runs (0 otherwise).
    qint64 helperProcessID() const;

private:
    void handle(const QJsonObject& message);

    QPointer<QWidget> mPlace;
    tavrin::WebViewHelperProcess* mProcess = nullptr;
};

} // namespace Updater
