#include "daemonclient/FolderQuery.h"

#include "common/ConnectionSettings.h"

#include <QUrlQuery>

namespace tavrin {

QUrl FolderQuery::Url(const QString& path, const QString& folderID, const Items& more)
{
    QUrl url(GetConnectionString() + path);
    QUrlQuery query;
    // Folder IDs come from the configuration and from other devices: fully encoded, so that
    // "&", "+" or "#" in an ID can never change the query.
    query.addQueryItem(QStringLiteral("folder"), QString::fromLatin1(QUrl::toPercentEncoding(folderID)));
    for (const auto& item : more)
        query.addQueryItem(item.first, item.second);
    url.setQuery(query);
    return url;
}

} // namespace tavrin
