#include "ui/widgets/FolderListItem.h"

#include "common/LocalizedConstants.h"

#include <QDateTime>

namespace tavrin {

namespace {

// Seconds a progress event keeps a folder marked as transferring.
constexpr qint64 kTransferWindowSeconds = 30;

std::function<qint64()>& Clock()
{
    static std::function<qint64()> clock;
    return clock;
}

} // namespace

qint64 FolderListItem::Now()
{
    if (Clock())
        return Clock()();
    return QDateTime::currentSecsSinceEpoch();
}

void FolderListItem::SetClockForTests(std::function<qint64()> clock)
{
    Clock() = std::move(clock);
}

void FolderListItem::SetExpandedText()
{
    expandedText = QStringLiteral("Label: ") + Label + CR() + QStringLiteral("ID: ") + id + CR()
                   + QStringLiteral("Path: ") + Path + CR() + QStringLiteral("Type: ") + Type;
}

bool FolderListItem::CurrentlyDownloading() const
{
    return LastDownloadProgressEvent != 0 && Now() - LastDownloadProgressEvent < kTransferWindowSeconds;
}

void FolderListItem::SetCurrentlyDownloading(bool value)
{
    if (value)
        LastDownloadProgressEvent = Now();
}

bool FolderListItem::CurrentlyUploading() const
{
    return LastRemoteDownloadProgressEvent != 0
           && Now() - LastRemoteDownloadProgressEvent < kTransferWindowSeconds;
}

void FolderListItem::SetCurrentlyUploading(bool value)
{
    if (value)
        LastRemoteDownloadProgressEvent = Now();
}

bool FolderListItem::CurrentlySyncing() const
{
    return CurrentlyDownloading() || CurrentlyUploading();
}

} // namespace tavrin
