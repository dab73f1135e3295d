#pragma once

#include "daemonclient/Singleton.h"
#include "base/SubjectInterface.h"

namespace tavrin {

class Drive;

// Keeps the size figures of the volumes that hold the synchronised folders current: every tick
// measures each drive of the configuration. It asks the daemon nothing and publishes nothing;
// readers find the figures in the drive records.
class DiskStatus : public SubjectInterface, public Singleton<DiskStatus> {
public:
    DiskStatus() = default;

    void Check();
    // Measures the volume of one drive; a drive without a path keeps its figures, and one whose
    // volume cannot be read is traced and keeps what was not measured.
    void GetDiskStats(Drive& drive);

protected:
    QString SubjectName() const override { return QStringLiteral("tavrin.DiskStatus"); }
};

} // namespace tavrin
