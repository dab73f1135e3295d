/*
 * Supplies the folder status window's wording and shortens names for it. The text methods pass a
 * key name and a built-in default to Lookup, which asks Localization on each call; nothing is
 * cached here. CutAtCharacter is independent of them and works on any text, such as the last
 * received file's name.
 */
#include "ui/folderstatus/FolderStatusTexts.h"

#include "common/Localization.h"

#include <QTextBoundaryFinder>

namespace tavrin {

QString FolderStatusTexts::Lookup(const char* name, const QString& builtIn)
{
    // The key comes from the literal passed in, not from the method: renaming a method alone keeps
    // its key, while changing the literal asks for a different entry.
    return Localization::Lookup(QStringLiteral("FolderStatusWindow.") + QLatin1String(name), builtIn);
}

QString FolderStatusTexts::kWindowTitle() { return Lookup("kWindowTitle", QStringLiteral("Folder Status")); }
QString FolderStatusTexts::kPauseFolder() { return Lookup("kPauseFolder", QStringLiteral("Pause Folder")); }
QString FolderStatusTexts::kUnpauseFolder() { return Lookup("kUnpauseFolder", QStringLiteral("Unpause Folder")); }
QString FolderStatusTexts::kFolderIsPaused()
{
    return Lookup("kFolderIsPaused", QStringLiteral("< folder is paused >"));
}
QString FolderStatusTexts::kReceiving() { return Lookup("kReceiving", QStringLiteral("Receiving")); }
QString FolderStatusTexts::kSending() { return Lookup("kSending", QStringLiteral("Sending")); }
QString FolderStatusTexts::kName() { return Lookup("kName", QStringLiteral("Name")); }
QString FolderStatusTexts::kFolderID() { return Lookup("kFolderID", QStringLiteral("Folder ID")); }
QString FolderStatusTexts::kPath() { return Lookup("kPath", QStringLiteral("Path")); }
QString FolderStatusTexts::kLastScan() { return Lookup("kLastScan", QStringLiteral("Last Scan")); }
QString FolderStatusTexts::kLastUpdate() { return Lookup("kLastUpdate", QStringLiteral("Last Update")); }
QString FolderStatusTexts::kFiles() { return Lookup("kFiles", QStringLiteral("Files")); }
QString FolderStatusTexts::kSize() { return Lookup("kSize", QStringLiteral("Size")); }
QString FolderStatusTexts::kThisDevice() { return Lookup("kThisDevice", QStringLiteral("This Device")); }
QString FolderStatusTexts::kGlobal() { return Lookup("kGlobal", QStringLiteral("Global")); }
QString FolderStatusTexts::kDifference() { return Lookup("kDifference", QStringLiteral("Difference")); }
QString FolderStatusTexts::kDevicesSharedWith()
{
    return Lookup("kDevicesSharedWith", QStringLiteral("Devices folder is shared with"));
}
QString FolderStatusTexts::kFileHeading() { return Lookup("kFileHeading", QStringLiteral("File")); }
QString FolderStatusTexts::kDeviceHeading() { return Lookup("kDeviceHeading", QStringLiteral("Device")); }
QString FolderStatusTexts::kProgressHeading() { return Lookup("kProgressHeading", QStringLiteral("Progress")); }
QString FolderStatusTexts::kPercentHeading() { return Lookup("kPercentHeading", QStringLiteral("%")); }
QString FolderStatusTexts::kNoDate() { return Lookup("kNoDate", QStringLiteral(" - - - - - ")); }
QString FolderStatusTexts::kLastFileSyncedTip()
{
    return Lookup("kLastFileSyncedTip", QStringLiteral("Last file synced (received): "));
}
QString FolderStatusTexts::kDateTip() { return Lookup("kDateTip", QStringLiteral("Date: ")); }
// The devices list shows this in place of the configured name when an ID matches
// App::PartnerDeviceID, ignoring letter case.
QString FolderStatusTexts::kPartnerName() { return Lookup("kPartnerName", QStringLiteral("GlintWerk")); }
QString FolderStatusTexts::kOpenFailed()
{
    return Lookup("kOpenFailed", QStringLiteral("The status of this folder cannot be shown."));
}

QString FolderStatusTexts::CutAtCharacter(const QString& text, qsizetype units)
{
    // A text of exactly the limit comes back whole; the caller adds any ellipsis itself.
    if (text.size() <= units)
        return text;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    characters.setPosition(units);
    // With "ab" followed by an emoji of two units and a limit of 3, position 3 falls inside the
    // emoji, so the finder steps back to 2 and "ab" remains.
    if (!characters.isAtBoundary())
        characters.toPreviousBoundary();
    // The step back moved the finder itself, so its position is the cut. A first character longer
    // than the limit gives 0 and an empty text; the floor matters because left() with a negative
    // length would return the whole text.
    return text.left(qMax<qsizetype>(0, characters.position()));
}

} // namespace tavrin
