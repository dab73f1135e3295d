/*
 * Turns the readings of the System Status panel into short figures and supplies the sentences it
 * shows. The CPU and disk figures go through Pattern, which rounds and trims, while its callers
 * pick the separator and add the unit. DiscoveryOf reads a status payload into a figure and a tip.
 * The functions after it look a text up by key, some with a %1 that the panel fills in. Nothing is
 * kept between calls.
 */
#include "ui/main/StatusPanelText.h"

#include "common/Localization.h"

#include <QLocale>

#include <cmath>

namespace tavrin {

// Rounds to text first and trims that text afterwards, so the tests below see the digits that will
// be shown: 0.999 with two decimals becomes "1.00" and then "1.".
QString StatusPanelText::Pattern(double value, int decimals, QChar separator)
{
    QString text = QString::number(value, 'f', decimals);
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative)
        text.remove(0, 1);
    // With zero decimals the text has no full stop, and all of it counts as the whole part.
    const int dot = text.indexOf(QLatin1Char('.'));
    QString whole = dot < 0 ? text : text.left(dot);
    QString fraction = dot < 0 ? QString() : text.mid(dot + 1);
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    if (whole == QLatin1String("0"))
        whole.clear();
    // The sign was set aside so that a zero whole part could be recognised. It returns only when a
    // digit is left: -0.5 gives "-.5", but -0.001 with two decimals gives the separator alone.
    if (negative && (!whole.isEmpty() || !fraction.isEmpty()))
        whole.prepend(QLatin1Char('-'));
    return whole + separator + fraction;
}

QString StatusPanelText::Cpu(double percent)
{
    return Pattern(percent, 2, QLocale().decimalPoint().at(0)) + QLatin1Char('%');
}

QString StatusPanelText::DiskPercent(double percent)
{
    // Pattern would treat the text "nan" as digits and pass it on to the panel.
    if (std::isnan(percent))
        return {};
    return Pattern(percent, 1, QLatin1Char('.')) + QLatin1Char('%');
}

QString StatusPanelText::DiskBytes(qint64 bytes)
{
    const QChar separator = QLocale().decimalPoint().at(0);
    const double b = double(bytes);
    // Each test has only a lower bound, so the largest unit comes first. The limits are decimal
    // and the divisors binary, so a figure can fall below 1: 1000000001 bytes show as ".93 GB".
    // Exactly 10^12 bytes still count as GB, "931.32 GB".
    if (bytes > 1000000000000LL)
        return Pattern(b / std::pow(1024.0, 4), 2, separator) + QStringLiteral(" TB");
    if (bytes > 1000000000LL)
        return Pattern(b / std::pow(1024.0, 3), 2, separator) + QStringLiteral(" GB");
    if (bytes > 10000000LL)
        return Pattern(b / std::pow(1024.0, 2), 2, separator) + QStringLiteral(" MB");
    // Reached for 10000000 bytes or fewer; the panel then shows an empty figure beside the
    // volume's name.
    return {};
}

StatusPanelText::Discovery StatusPanelText::DiscoveryOf(const QVariantMap& status)
{
    Discovery result;
    result.enabled = status.value(QStringLiteral("discoveryEnabled")).toBool();
    // A payload without the key reads as false and ends here too, with methods left at 0.
    if (!result.enabled) {
        result.value = QStringLiteral("0/0");
        return result;
    }
    result.methods = status.value(QStringLiteral("discoveryMethods"), 0).toLongLong();
    const QVariantMap errors = status.value(QStringLiteral("discoveryErrors")).toMap();
    // Each entry in the error map counts as one method not working: 5 methods with 2 errors give
    // "3/5". The floor keeps the figure from going negative when there are more errors than
    // methods.
    const qint64 working = qMax<qint64>(0, result.methods - errors.size());
    result.value = QString::number(working) + QLatin1Char('/') + QString::number(result.methods);
    if (errors.isEmpty()) {
        result.tip = kAllDiscoveryAvailableTip();
    } else {
        result.tip = kMissingDiscoveryServersTip();
        // Only the keys are listed, not their error values. The map iterates in key order, so the
        // same failures build the same tip and the panel can skip setting it again.
        for (auto it = errors.constBegin(); it != errors.constEnd(); ++it)
            result.tip += QLatin1Char('\n') + it.key();
    }
    return result;
}

QString StatusPanelText::kAllDiscoveryAvailableTip()
{
    return Localization::Lookup(QStringLiteral("SystemStatusContainerControl.kAllDiscoveryAvailableTip"),
                                QStringLiteral("All discovery servers are connected"));
}

// Also the caption the panel returns to after the last volume, when it switches between percent
// and bytes.
QString StatusPanelText::kAvailableDiskSpaceLS()
{
    return Localization::Lookup(QStringLiteral("SystemStatusContainerControl.kAvailableDiskSpaceLS"),
                                QStringLiteral("Disk Space Available"));
}

QString StatusPanelText::kMissingDiscoveryServersTip()
{
    return Localization::Lookup(QStringLiteral("SystemStatusContainerControl.kMissingDiscoveryServersTip"),
                                QStringLiteral("These discovery servers are unavailable:"));
}

// The panel sizes itself to fit this line, so a longer translation widens it.
QString StatusPanelText::kDaemonNotAnsweringLS()
{
    return Localization::Lookup(QStringLiteral("SystemStatusContainerControl.kDaemonNotAnsweringLS"),
                                QStringLiteral("tavrind is not answering."));
}

// Keep the %1 in any translation: the panel puts the reason there, shortened at its start in the
// label and whole in the tip.
QString StatusPanelText::kDaemonEndedLS()
{
    return Localization::Lookup(QStringLiteral("SystemStatusContainerControl.kDaemonEndedLS"),
                                QStringLiteral("It ended: %1"));
}

QString StatusPanelText::kDaemonKeeperLS()
{
    return Localization::Lookup(QStringLiteral("SystemStatusContainerControl.kDaemonKeeperLS"),
                                QStringLiteral("Its keeper: %1"));
}

QString StatusPanelText::kDaemonMissingLS()
{
    return Localization::Lookup(QStringLiteral("SystemStatusContainerControl.kDaemonMissingLS"), QStringLiteral("Missing: %1"));
}

QString StatusPanelText::kDaemonMissingTip()
{
    return Localization::Lookup(QStringLiteral("SystemStatusContainerControl.kDaemonMissingTip"),
                                QStringLiteral("Choose Restart in the Actions menu to install it again, as the first start did."));
}

QString StatusPanelText::kDaemonGoneLS()
{
    return Localization::Lookup(QStringLiteral("SystemStatusContainerControl.kDaemonGoneLS"),
                                QStringLiteral("Its profile's folder is gone: %1"));
}

QString StatusPanelText::kDaemonGoneTip()
{
    return Localization::Lookup(QStringLiteral("SystemStatusContainerControl.kDaemonGoneTip"),
                                QStringLiteral("Nothing is made in its place. Put the folder back where it was: tavrind "
                                               "runs again once it is back."));
}

// Label and tip both fill this %1; kDaemonDisplacedTip follows on a new line of the tip.
QString StatusPanelText::kDaemonDisplacedLS()
{
    return Localization::Lookup(QStringLiteral("SystemStatusContainerControl.kDaemonDisplacedLS"),
                                QStringLiteral("Something else stands at its profile's folder: %1"));
}

QString StatusPanelText::kDaemonDisplacedTip()
{
    return Localization::Lookup(QStringLiteral("SystemStatusContainerControl.kDaemonDisplacedTip"),
                                QStringLiteral("Nothing is made in its place. Move it away and put the folder back where it "
                                               "was: tavrind runs again once it is back."));
}

QString StatusPanelText::kDaemonHeldBackLS()
{
    return Localization::Lookup(QStringLiteral("SystemStatusContainerControl.kDaemonHeldBackLS"),
                                QStringLiteral("tavrind's port: not proven yours."));
}

QString StatusPanelText::kDaemonHeldBackWhyLS()
{
    return Localization::Lookup(QStringLiteral("SystemStatusContainerControl.kDaemonHeldBackWhyLS"),
                                QStringLiteral("Nothing sent: %1"));
}

// The panel passes whether its API key is non-empty, and passes the same value to
// kDaemonRefusesTip so that line and tip agree. Both variants are measured for the panel's width.
QString StatusPanelText::kDaemonRefusesLS(bool keyHeld)
{
    return keyHeld ? Localization::Lookup(QStringLiteral("SystemStatusContainerControl.kDaemonRefusesKeyLS"),
                                          QStringLiteral("tavrind refuses tavrin's key."))
                   : Localization::Lookup(QStringLiteral("SystemStatusContainerControl.kDaemonRefusesNotSignedInLS"),
                                          QStringLiteral("Not signed in: tavrind refuses tavrin."));
}

QString StatusPanelText::kDaemonRefusesTip(bool keyHeld)
{
    return keyHeld ? Localization::Lookup(QStringLiteral("SystemStatusContainerControl.kDaemonRefusesKeyTip"),
                                          QStringLiteral("tavrind answers, but not to the key tavrin was given when you "
                                                         "signed in. Quit tavrin and start it again to sign in again."))
                   : Localization::Lookup(QStringLiteral("SystemStatusContainerControl.kDaemonRefusesNotSignedInTip"),
                                          QStringLiteral("tavrind answers only a signed-in tavrin, and this start ended "
                                                         "without a sign-in. Quit tavrin and start it again to sign in."));
}

} // namespace tavrin
