/*
 * Turns version numbers into text and such text into one double, so that versions can be compared
 * as plain numbers. Both directions share a format: for numbers that are not negative,
 * VersionToDouble can read what VersionStringFor writes.
 */
#include "update/VersionText.h"

#include "base/App.h"
#include "update/UpdateException.h"

#include <QRegularExpression>
#include <QStringList>

namespace Updater {

// With 2, 4, 1 and build 7, stage code 3 gives "2.4.1 (7)" and stage code 2 gives "2.4.1b7". A bug
// number of 0 is left out, as is a build of 0 at stage code 3; after a letter the build is written
// even when 0, because the pattern below requires digits there.
QString VersionStringFor(qint64 major, qint64 minor, qint64 bug, qint64 stageCode, qint64 nonRelease)
{
    QStringList parts{QString::number(major), QString::number(minor)};
    if (bug > 0)
        parts << QString::number(bug);
    QString text = parts.join(QLatin1Char('.'));
    if (stageCode == 3) {
        if (nonRelease > 0)
            text += QStringLiteral(" (") + QString::number(nonRelease) + QLatin1Char(')');
        return text;
    }
    static const char letters[] = {'d', 'a', 'b'};
    const char letter = stageCode >= 0 && stageCode < 3 ? letters[stageCode] : 'd';
    return text + QLatin1Char(letter) + QString::number(nonRelease);
}

QString AppVersionString()
{
    return VersionStringFor(App::MajorVersion, App::MinorVersion, App::BugVersion, App::StageCode,
                            App::NonReleaseVersion);
}

// "2.4.1b7" becomes 2004001 + 0.2 + 0.0007 = 2004001.2007, and a plain "2.4" becomes 2004000.4.
// For the same numbers the order is d, a, b, then no letter. It holds while the second and third
// numbers and the build stay below 1000; a larger one runs into the next place.
double VersionToDouble(const QString& version)
{
    if (version.isEmpty())
        return 0;
    // A whole line of digits and points, then either a stage letter and digits or one blank and a
    // build number in brackets. The branch reset gives both forms the same group numbers.
    static const QRegularExpression pattern(
        QStringLiteral("(?mi-Us)^([\\d.]+)(?|([dab])(\\d+)|( )\\((\\d+)\\))?$"));
    const QRegularExpressionMatch match = pattern.match(version);
    if (!match.hasMatch())
        throw UpdateException(QStringLiteral("Version is not properly formatted: ") + version,
                            QStringLiteral("Vanu.VersionToDouble"));
    QString marker;
    QString build;
    if (match.lastCapturedIndex() > 2) {
        marker = match.captured(2);
        build = match.captured(3);
    }
    QStringList numbers = match.captured(1).split(QLatin1Char('.'));
    while (numbers.size() < 3)
        numbers << QString();
    numbers = numbers.mid(0, 3);
    double value = 0;
    for (const QString& number : numbers)
        value = 1000 * value + (number.isEmpty() ? 0.0 : number.toDouble());
    const QString stage = marker.toLower();
    if (stage == QLatin1String("a"))
        value += 0.1;
    else if (stage == QLatin1String("b"))
        value += 0.2;
    else if (stage != QLatin1String("d"))
        value += 0.4;
    if (!build.isEmpty())
        value += build.toDouble() / 10000;
    return value;
}

} // namespace Updater
