#include "ui/widgets/FolderListItem.h"

#include "common/LocalizedConstants.h"
#include "platform/OutsideText.h"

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
    expandedText = TipText();
}

QString FolderListItem::TipText() const
{
    // Each value from outside is written out before it takes its line: a line break in a label
    // must not make a line of its own in the tip.
    return QStringLiteral("Label: ") + OutsideText::OnItsOwn(Label) + CR() + QStringLiteral("ID: ")
           + OutsideText::OnItsOwn(id) + CR() + QStringLiteral("Path: ") + OutsideText::OnItsOwn(Path) + CR()
           + QStringLiteral("Type: ") + OutsideText::OnItsOwn(Type);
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

void FolderListItem::EndTransfers()
{
    LastDownloadProgressEvent = 0;
    LastRemoteDownloadProgressEvent = 0;
}

} // namespace tavrin
