#pragma once

#include "common/DaemonUrl.h"
#include "daemonclient/Poller.h"
#include "daemonclient/Singleton.h"

namespace tavrin {

// Fetches the daemon's per-folder statistics ("/rest/stats/folder") for the open folder status
// windows and publishes each answer unchanged: one dictionary keyed by folder ID, from which each
// window takes its own folder's entry. It polls only while it has observers: registering switches
// its timer on, the removal that leaves no observer switches it off.
class FolderStatsSocket : public Poller, public Singleton<FolderStatsSocket> {
    Q_OBJECT
public:
    FolderStatsSocket() = default;

    void RegisterObserver(ObserverInterface* observer) override;
    void RemoveObserver(ObserverInterface* observer) override;

protected:
    QString SubjectName() const override { return QStringLiteral("tavrin.FolderStatsSocket"); }
    // Every two seconds while a window is open: the check writes no trace line.
    QString CheckTraceText() const override { return QString(); }
    QUrl RequestUrl() const override;
    void Event_PageReceived(int httpStatus, const QByteArray& body) override;

private:
    // Made once for the connection settings in use.
    mutable DaemonUrl mUrl {QStringLiteral("/rest/stats/folder")};
};

} // namespace tavrin
