#pragma once

#include "daemonclient/FolderDBSocket.h"

namespace tavrin {

// The database status poller of one folder status window: GET "/rest/db/status?folder=" and the
// window's folder ID; each figure goes to the window's UpdateStateNumbers.
class FolderDBStatusSocket : public FolderDBSocket {
    Q_OBJECT
public:
    FolderDBStatusSocket() = default;

protected:
    QString SubjectName() const override { return QStringLiteral("tavrin.FolderDBStatusSocket"); }
    QUrl RequestUrl() const override;
    void Deliver(FolderDBWindow& window, const QVariantMap& answer) override;
};

} // namespace tavrin
