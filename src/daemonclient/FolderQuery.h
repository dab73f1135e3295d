#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace tavrin {

// The URL of a request about one folder: the daemon's base URL, the path, "folder=" and the
// folder ID, then any further query items in the order given.
class FolderQuery {
public:
    using Items = QList<QPair<QString, QString>>;
    static QUrl Url(const QString& path, const QString& folderID, const Items& more = {});
};

} // namespace tavrin
