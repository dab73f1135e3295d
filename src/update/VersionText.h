#pragma once

#include <QString>
#include <QtGlobal>

// The one text form of a version ("2.1", "2.1 (12)", "2.1b3", "2.1.4a0", "2.1d7") and the number
// by which versions are compared: major x 1,000,000 + minor x 1,000 + bug, plus 0 (development),
// 0.1 (alpha), 0.2 (beta) or 0.4 (final), plus the build number / 10,000.
namespace Updater {

// stageCode: 0 development, 1 alpha, 2 beta, 3 final.
QString VersionStringFor(qint64 major, qint64 minor, qint64 bug, qint64 stageCode, qint64 nonRelease);
// The running application's version text.
QString AppVersionString();
// The comparable number of a version text; "" gives 0. Throws Updater::UpdateException for a text
// that is not a version.
double VersionToDouble(const QString& version);

} // namespace Updater
