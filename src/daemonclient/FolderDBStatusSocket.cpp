/*
 * Asks for the folder the window names at that moment, and passes the figures on. With no window
 * left, the folder ID is empty.
 */
#include "daemonclient/FolderDBStatusSocket.h"

#include "daemonclient/FolderDBWindow.h"
#include "daemonclient/FolderQuery.h"

namespace tavrin {

QUrl FolderDBStatusSocket::RequestUrl() const
{
    const FolderDBWindow* window = Window();
    return FolderQuery::Url(QStringLiteral("/rest/db/status"), window ? window->PolledFolderID() : QString());
}

void FolderDBStatusSocket::Deliver(FolderDBWindow& window, const QVariantMap& answer)
{
    window.UpdateStateNumbers(answer);
}

} // namespace tavrin
