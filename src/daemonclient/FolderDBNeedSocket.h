#pragma once

#include "daemonclient/FolderDBSocket.h"

namespace tavrin {

// The needed-files poller of one folder status window: GET "/rest/db/need?folder=" and the
// window's folder ID, "&page=1&perpage=100" (the first page only); each page goes to the window's
// HandleDBNeedUpdate. It sends nothing while the window counts its folder as in sync.
class FolderDBNeedSocket : public FolderDBSocket {
    Q_OBJECT
public:
    FolderDBNeedSocket() = default;

protected:
    QString SubjectName() const override { return QStringLiteral("tavrin.FolderDBNeedSocket"); }
    QUrl RequestUrl() const override;
    bool ShouldSend() const override;
    void Deliver(FolderDBWindow& window, const QVariantMap& answer) override;
};

} // namespace tavrin
