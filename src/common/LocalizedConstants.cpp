/*
 * Holds the built-in wording of the shared texts and ties each to its translation key. A getter
 * passes its key, built-in text and language to Look(), which hands them to
 * Localization::Lookup(). The English table is tried before the built-in text, so editing the
 * wording here shows no change where that table has the key. Nothing is stored between calls, so a
 * getter follows a change of the current language at its next call. Three getters use a key
 * spelled unlike their own name.
 */
#include "common/LocalizedConstants.h"

#include "common/Localization.h"

namespace tavrin {

namespace {

// The default ignore patterns written into a synchronised folder that has no ignore file yet.
const char kBuiltInIgnoredFilesList[] =
    "// OS-generated files (macOS)\n"
    "(?d).DS_Store\n"
    ".DocumentRevisions-V100\n"
    "(?d)Icon*\n"
    ".Spotlight-V100\n"
    ".TemporaryItems\n"
    ".Trashes\n"
    ".fseventsd\n"
    "(?d).localized\n"
    ".iCloud\n"
    "(?d)._*\n"
    ".AppleDB (folder)\n"
    ".AppleDesktop (folder)\n"
    ".AppleDouble (folder)\n"
    "\n"
    "// OS-generated files (Windows)\n"
    "(?d)desktop.ini\n"
    "(?d)Thumbs.db\n"
    "(?d)$RECYCLE.BIN\n"
    ".Trash-*\n"
    "(?d).@__thumb\n"
    "\n"
    "// tavrin files\n"
    "(?d)tavrin-folder.ico\n"
    "(?d).tqignore\n"
    "(?d).tqfolder\n"
    "\n"
    "// Firefox/Chrome temp files for downloads\n"
    "*.part\n"
    "*.crdownload\n"
    "\n"
    "// Temporary / Backup Files\n"
    "*~\n"
    ".*.swp\n"
    "\n"
    "// Synology, DropBox, sync tool files\n"
    "(?d)@eaDir\n"
    "(?d).tqignore\n"
    "(?d).syfolder\n"
    "(?d)*.*.sw[a-p]\n"
    ".dropbox\n"
    ".dropbox.attr\n"
    "\n"
    "// BTSync files\n"
    ".sync\n"
    "*.bts\n"
    "*.!Sync\n"
    ".SyncID\n"
    ".SyncIgnore\n"
    ".SyncArchive\n"
    "*.SyncPart\n"
    "*.SyncTemp\n"
    "*.SyncOld\n"
    "\n"
    "// Other\n"
    "(?d)~*\n"
    ".directory\n"
    ".cache\n"
    "*Previews.lrdata root-pixels.db";

// Adds the prefix shared by the table keys. For "kSaveLS" with built-in "Save" and language
// "de_CH" it asks for "tavrin.kSaveLS" in de_CH, de and en, and returns "Save" if none has it. A
// null QString as builtIn makes a missing entry come back empty.
QString Look(const char* key, const QString& builtIn, const QString& language)
{
    return Localization::Lookup(QLatin1String("tavrin.") + QLatin1String(key), builtIn, language);
}

} // namespace

// The key says "Sever" where the getter says "Server". A table entry is found only under the key's
// spelling, so the two must change together.
QString kAddDiscoveryServerHelpLS(const QString& language)
{
    return Look("kAddDiscoverySeverHelpLS", QString(), language);
}

QString kAddLS(const QString& language)
{
    return Look("kAddLS", QStringLiteral("Add"), language);
}

// The key has "Sever" here too; the tables must match it letter for letter.
QString kAddRelayServerHelpLS(const QString& language)
{
    return Look("kAddRelaySeverHelpLS", QString(), language);
}

QString kAdminPortalMenuLS(const QString& language)
{
    return Look("kAdminPortalMenuLS", QStringLiteral("Open Web Portal\u2026"), language);
}

// Without a table entry this is empty, unlike kAddLS() and kSaveLS(), which carry an English word.
QString kCancelLS(const QString& language)
{
    return Look("kCancelLS", QString(), language);
}

QString kConfigurationDataInvalid(const QString& language)
{
    return Look("kConfigurationDataInvalid", QString(), language);
}

QString kDebuggingHelpLS(const QString& language)
{
    return Look("kDebuggingHelpLS", QString(), language);
}

QString kDefaultPathHelpLS(const QString& language)
{
    return Look("kDefaultPathHelpLS", QString(), language);
}

// The text promises that shared folders and files stay on disk, so it must be reworded if removing
// a device ever does more.
QString kDeleteDeviceWarningText(const QString& language)
{
    return Look("kDeleteDeviceWarningText", QStringLiteral("This device will be removed from tavrin on your system. Folders and files shared with this device will not be deleted."), language);
}

QString kDeleteDiscoveryServerHelpLS(const QString& language)
{
    return Look("kDeleteDiscoveryServerHelpLS", QString(), language);
}

QString kDeleteFolderButtonTipLS(const QString& language)
{
    return Look("kDeleteFolderButtonTipLS", QStringLiteral("Remove this folder from tavrin"), language);
}

QString kDeleteRelayServerHelpLS(const QString& language)
{
    return Look("kDeleteRelayServerHelpLS", QString(), language);
}

QString kDeviceNameHelpLS(const QString& language)
{
    return Look("kDeviceNameHelpLS", QString(), language);
}

// Goes with kEmailDeviceSubject(). The text holds no place marker, so the device ID has to be
// added by the caller.
QString kEmailDeviceBody(const QString& language)
{
    return Look("kEmailDeviceBody", QStringLiteral("Please find my Device ID"), language);
}

QString kEmailDeviceSubject(const QString& language)
{
    return Look("kEmailDeviceSubject", QStringLiteral("tavrin Device ID"), language);
}

// The key reads "kEnableRelaySeversHelpLS", the third one that differs from its getter.
QString kEnableRelayServersHelpLS(const QString& language)
{
    return Look("kEnableRelaySeversHelpLS", QString(), language);
}

// The word changes with the language, so it is fit for showing but not for reading a value back.
QString kFalseText(const QString& language)
{
    return Look("kFalseText", QStringLiteral("False"), language);
}

QString kFolderForDeviceHintTextLS(const QString& language)
{
    return Look("kFolderForDeviceHintTextLS", QStringLiteral("Search for a folder to tavrin with this device"), language);
}

QString kFolderWindowTitleEditLS(const QString& language)
{
    return Look("kFolderWindowTitleEditLS", QStringLiteral("Edit Folder"), language);
}

// GetIgnoredFilesList() falls back to this. A table entry replaces the whole list, not single
// patterns. The built-in list is read as Latin-1, one character per byte, so a pattern with UTF-8
// characters beyond ASCII would come out garbled.
QString kIgnoredFilesList(const QString& language)
{
    return Look("kIgnoredFilesList", QString::fromLatin1(kBuiltInIgnoredFilesList), language);
}

QString kLimitBandwidthOnLANHelpLS(const QString& language)
{
    return Look("kLimitBandwidthOnLANHelpLS", QString(), language);
}

QString kListenAddressHelpLS(const QString& language)
{
    return Look("kListenAddressHelpLS", QString(), language);
}

QString kListenPortHelpLS(const QString& language)
{
    return Look("kListenPortHelpLS", QString(), language);
}

QString kMaxBandwidthFieldHelpLS(const QString& language)
{
    return Look("kMaxBandwidthFieldHelpLS", QString(), language);
}

// "Popupd" is in both the getter and the key, while kMinDiskSpacePopupHelpLS has no such "d";
// correcting only one side would lose the table entry.
QString kMaxBandwidthPopupdHelpLS(const QString& language)
{
    return Look("kMaxBandwidthPopupdHelpLS", QString(), language);
}

QString kMinDiskSpaceFieldHelpLS(const QString& language)
{
    return Look("kMinDiskSpaceFieldHelpLS", QString(), language);
}

QString kMinDiskSpacePopupHelpLS(const QString& language)
{
    return Look("kMinDiskSpacePopupHelpLS", QString(), language);
}

// For a chosen folder that lies above a shared one, such as /home/me when /home/me/Sync is shared.
// kNestedFolderWarningLS() covers the opposite case.
QString kNestedChildFolderWarningLS(const QString& language)
{
    return Look("kNestedChildFolderWarningLS", QStringLiteral("You have selected a folder that contains an existing tavrin folder. Nesting folders in this way can create circular tavrins and cause problems if you are not careful. You are advised to select a folder in a different location. If you know what you are doing, you may proceed at your own risk."), language);
}

// For a chosen folder that lies inside a shared one, such as /home/me/Sync/Photos when
// /home/me/Sync is shared.
QString kNestedFolderWarningLS(const QString& language)
{
    return Look("kNestedFolderWarningLS", QStringLiteral("It looks like you are placing a tavrin folder within another tavrin folder. Nesting folders in this way can create circular tavrins and cause problems if you are not careful. You are advised to choose a different location for the folder. If you know what you are doing, you may proceed at your own risk."), language);
}

// No built-in text: a caller that shows this must cope with an empty string.
QString kNoDevicesLS(const QString& language)
{
    return Look("kNoDevicesLS", QString(), language);
}

QString kNoFoldersLS(const QString& language)
{
    return Look("kNoFoldersLS", QString(), language);
}

QString kSettingsNotReadYetLS(const QString& language)
{
    return Look("kSettingsNotReadYetLS",
                QStringLiteral("The daemon's settings have not been read yet. Please try again in a moment."), language);
}

// Asks the user to repeat the change, which kChangeNotSavedLS() does not: there the daemon did
// answer, and only the saving failed.
QString kChangeNotAppliedLS(const QString& language)
{
    return Look("kChangeNotAppliedLS",
                QStringLiteral("Your change did not reach the daemon, so it has not been made. The settings shown are "
                               "the daemon's again; please make the change once more when the daemon answers."),
                language);
}

QString kChangeNotSavedLS(const QString& language)
{
    return Look("kChangeNotSavedLS",
                QStringLiteral("The daemon could not save your change, so it has not been made. The settings shown are "
                               "the daemon's again."),
                language);
}

// The marker %1 is returned unfilled and the caller puts the reason in. A translation has to keep
// it, or the reason is not shown.
QString kDaemonReasonLS(const QString& language)
{
    return Look("kDaemonReasonLS", QStringLiteral("The daemon's reason: %1"), language);
}

// Filled with 500, it reads "The daemon answered with status 500 and gave no reason."
QString kDaemonGaveNoReasonLS(const QString& language)
{
    return Look("kDaemonGaveNoReasonLS", QStringLiteral("The daemon answered with status %1 and gave no reason."),
                language);
}

QString kFolderRemovedElsewhereLS(const QString& language)
{
    return Look("kFolderRemovedElsewhereLS",
                QStringLiteral("The folder \u201C%1\u201D was removed on another device or by another program, so your "
                               "change to it was not made."),
                language);
}

// A whole sentence under its own key, not the folder text with one word swapped, so that
// translations can follow their own grammar.
QString kDeviceRemovedElsewhereLS(const QString& language)
{
    return Look("kDeviceRemovedElsewhereLS",
                QStringLiteral("The device \u201C%1\u201D was removed on another device or by another program, so "
                               "your change to it was not made."),
                language);
}

QString kNoGuiLS(const QString& language)
{
    return Look("kNoGuiLS", QString(), language);
}

QString kNoIgnoredDevicesLS(const QString& language)
{
    return Look("kNoIgnoredDevicesLS", QString(), language);
}

QString kNoIgnoredFoldersLS(const QString& language)
{
    return Look("kNoIgnoredFoldersLS", QString(), language);
}

QString kNoOptionsLS(const QString& language)
{
    return Look("kNoOptionsLS", QString(), language);
}

QString kOk(const QString& language)
{
    return Look("kOk", QString(), language);
}

// Like kDeleteDeviceWarningText(), this promises that nothing on disk is deleted and must stay
// true to what the removal does.
QString kRemoveFolderWarningText(const QString& language)
{
    return Look("kRemoveFolderWarningText", QStringLiteral("This will remove the folder from tavrin, but the folder and its contents will not be deleted from your computer."), language);
}

QString kRestartOnWakeHelpLS(const QString& language)
{
    return Look("kRestartOnWakeHelpLS", QString(), language);
}

QString kSaveLS(const QString& language)
{
    return Look("kSaveLS", QStringLiteral("Save"), language);
}

// The platform changes only the built-in text. The key is the same, so a table entry naming the
// Finder would show on other systems as well.
QString kShowFolderMsg(const QString& language)
{
#ifdef Q_OS_MACOS
    return Look("kShowFolderMsg", QStringLiteral("Show In Finder"), language);
#else
    // Elsewhere the desktop's file manager shows the folder.
    return Look("kShowFolderMsg", QStringLiteral("Show in File Manager"), language);
#endif
}

// The counterpart of kFalseText(); translate the two as a pair.
QString kTrueText(const QString& language)
{
    return Look("kTrueText", QStringLiteral("True"), language);
}

QString kUseTLSHelpLS(const QString& language)
{
    return Look("kUseTLSHelpLS", QString(), language);
}

QString kValidDiscoveryAddressRequiredLS(const QString& language)
{
    return Look("kValidDiscoveryAddressRequiredLS", QString(), language);
}

// Separate from the discovery address message, so each needs its own table entry; without one this
// is empty.
QString kValidRelayAddressRequiredLS(const QString& language)
{
    return Look("kValidRelayAddressRequiredLS", QString(), language);
}

// Fixed when the program is built and never looked up in the tables, so no language can change it.
QString CR()
{
#ifdef Q_OS_WIN
    return QStringLiteral("\r\n");
#else
    return QStringLiteral("\n");
#endif
}

} // namespace tavrin
