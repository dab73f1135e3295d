#include "daemonclient/FolderDBSocket.h"

#include "daemonclient/DaemonNetwork.h"
#include "daemonclient/FolderDBWindow.h"

#include <QJsonObject>

namespace tavrin {

void FolderDBSocket::SetWindow(FolderDBWindow* window)
{
    mWindow = window;
    mWindowAlive = window ? window->AliveToken() : std::weak_ptr<void>();
}

FolderDBWindow* FolderDBSocket::Window() const
{
    return mWindowAlive.expired() ? nullptr : mWindow;
}

void FolderDBSocket::Event_PageReceived(int httpStatus, const QByteArray& body)
{
    TraceEvent(QStringLiteral(".PageReceived"));
    setState(States::Idle);
    // An error answer ("no such folder", a failing daemon) is no figure: the window keeps its
    // last figures instead of reading zeros as an in-sync folder.
    QJsonObject object;
    if (httpStatus != 200 || !DaemonNetwork::ReadObject(body, object))
        return;
    if (FolderDBWindow* window = Window())
        Deliver(*window, object.toVariantMap());
}

} // namespace tavrin
