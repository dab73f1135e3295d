#include "config/client/DiskStatus.h"

#include "base/App.h"
#include "common/IOException.h"
#include "common/RuntimeException.h"
#include "config/client/Configuration.h"
#include "config/records/Drive.h"
#include "platform/Volumes.h"

namespace tavrin {

void DiskStatus::Check()
{
    App::tracelog(QStringLiteral("tavrin.DiskStatus.Check"));
    if (App::IsClosing || !App::config)
        return;
    // A copy of the list: a drive that a folder adds meanwhile is measured on the next tick.
    const auto drives = App::config->drives;
    for (const auto& drive : drives) {
        if (drive)
            GetDiskStats(*drive);
    }
}

void DiskStatus::GetDiskStats(Drive& drive)
{
    if (drive.path.isEmpty())
        return;
    try {
        // One look at the volume (the system's mount table is read for each) gives both figures.
        const auto sizes = platform::Volumes::SizesOf(drive.path);
        if (!sizes)
            throw IOException(QStringLiteral("The size of the volume at ") + drive.path
                              + QStringLiteral(" cannot be read"));
        drive.totalSize = sizes->totalBytes;
        drive.bytesFree = sizes->freeBytes;
    } catch (const RuntimeException& e) {
        App::tracelog(QStringLiteral("ERROR: ") + e.Message() + QStringLiteral(" in ")
                      + QStringLiteral("tavrin.DiskStatus.GetDiskStats"));
    }
}

} // namespace tavrin
