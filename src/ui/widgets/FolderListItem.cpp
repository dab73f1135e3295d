#include "ui/widgets/FolderListItem.h"

#include "common/LocalizedConstants.h"
#include "platform/OutsideText.h"

#include <chrono>

namespace tavrin {

namespace {

// How long a progress event keeps a folder marked as transferring, in milliseconds.
constexpr qint64 kTransferWindowMs = 30 * 1000;

bool Recent(const std::optional<qint64>& seen)
{
    return seen && FolderListItem::Now() - *seen < kTransferWindowMs;
}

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
    // An age, never a time of day: the wall clock stepped back an hour would keep a folder
    // "syncing" for the hour.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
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
    return Recent(LastDownloadProgressEvent);
}

void FolderListItem::SetCurrentlyDownloading(bool value)
{
    if (value)
        LastDownloadProgressEvent = Now();
}

bool FolderListItem::CurrentlyUploading() const
{
    return Recent(LastRemoteDownloadProgressEvent);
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
    LastDownloadProgressEvent.reset();
    LastRemoteDownloadProgressEvent.reset();
}

} // namespace tavrin
