/*
 * Gives device IDs the check characters the daemon's own validator computes, leaving an ID that
 * already passes in its canonical form.
 */
#include "support/TestDeviceIDs.h"

#include "common/Validators.h"

#include <QStringList>

QString TestDeviceIDs::WithChecks(const QString& id)
{
    // The daemon keeps only the canonical form; a test ID in any other form would be rewritten.
    if (const QString canonical = tavrin::CanonicalDeviceID(id); !canonical.isEmpty())
        return canonical;
    QString plain = id;
    plain.remove(QLatin1Char('-'));
    // An ID of any other length comes back unchanged.
    if (plain.size() != 56)
        return id;
    // The 56 characters are four blocks of 13 data characters and a check, so the checks stand at
    // 13, 27, 41 and 55.
    for (int block = 0; block < 4; ++block)
        plain[block * 14 + 13] = tavrin::DeviceIDCheckCharacter(QStringView(plain).mid(block * 14, 13));
    QStringList groups;
    for (int i = 0; i < 8; ++i)
        groups << plain.mid(i * 7, 7);
    return groups.join(QLatin1Char('-'));
}

QString TestDeviceIDs::Numbered(const QString& prefix, int n)
{
    static const QLatin1String alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
    QString digits;
    for (int i = 0; i < 7; ++i, n /= 32)
        digits.prepend(QChar(alphabet[n % 32]));
    // Prefix "AB" becomes "ABAAAAA"; a longer one is cut at seven.
    const QString first = (prefix + QStringLiteral("AAAAAAA")).left(7);
    return WithChecks(first + QLatin1Char('-') + digits + QStringLiteral("-CCCCCCC-DDDDDDD-EEEEEEE-FFFFFFF-GGGGGGG-HHHHHHH"));
}
