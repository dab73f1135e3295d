/*
 * Asks for the first hundred needed files of the window's folder and passes the page on. The
 * window is looked up at each call, since it may be gone by then.
 */
#include "daemonclient/FolderDBNeedSocket.h"

#include "daemonclient/FolderDBWindow.h"
#include "daemonclient/FolderQuery.h"

namespace tavrin {

QUrl FolderDBNeedSocket::RequestUrl() const
{
    const FolderDBWindow* window = Window();
    return FolderQuery::Url(QStringLiteral("/rest/db/need"), window ? window->PolledFolderID() : QString(),
                            {{QStringLiteral("page"), QStringLiteral("1")}, {QStringLiteral("perpage"), QStringLiteral("100")}});
}

// A window that is gone stops the requests too.
bool FolderDBNeedSocket::ShouldSend() const
{
    const FolderDBWindow* window = Window();
    return window && !window->FolderIsSynced();
}

void FolderDBNeedSocket::Deliver(FolderDBWindow& window, const QVariantMap& answer)
{
    window.HandleDBNeedUpdate(answer);
}

} // namespace tavrin
