#pragma once

#include <QString>

// The shared user-visible texts. Each getter looks the key "tavrin." + its name up in the
// translation tables (Localization) on every call and falls back to its built-in text, or to "" where
// it has none. The language argument is handed on as it is; empty means the current language.
// Other subsystems keep their own constants in their own folders, written the same way:
//     QString kSomethingLS(const QString& language = {})
//     { return Localization::Lookup(QStringLiteral("tavrin.kSomethingLS"), QStringLiteral("Built-in"), language); }
namespace tavrin {

QString kAddDiscoveryServerHelpLS(const QString& language = {});
QString kAddLS(const QString& language = {});
QString kAddRelayServerHelpLS(const QString& language = {});
QString kAdminPortalMenuLS(const QString& language = {});
QString kCancelLS(const QString& language = {});
QString kConfigurationDataInvalid(const QString& language = {});
QString kDebuggingHelpLS(const QString& language = {});
QString kDefaultPathHelpLS(const QString& language = {});
QString kDeleteDeviceWarningText(const QString& language = {});
QString kDeleteDiscoveryServerHelpLS(const QString& language = {});
QString kDeleteFolderButtonTipLS(const QString& language = {});
QString kDeleteRelayServerHelpLS(const QString& language = {});
QString kDeviceNameHelpLS(const QString& language = {});
QString kEmailDeviceBody(const QString& language = {});
QString kEmailDeviceSubject(const QString& language = {});
QString kEnableRelayServersHelpLS(const QString& language = {});
QString kFalseText(const QString& language = {});
QString kFolderForDeviceHintTextLS(const QString& language = {});
QString kFolderWindowTitleEditLS(const QString& language = {});
QString kIgnoredFilesList(const QString& language = {});
QString kLimitBandwidthOnLANHelpLS(const QString& language = {});
QString kListenAddressHelpLS(const QString& language = {});
QString kListenPortHelpLS(const QString& language = {});
QString kMaxBandwidthFieldHelpLS(const QString& language = {});
QString kMaxBandwidthPopupdHelpLS(const QString& language = {});
QString kMinDiskSpaceFieldHelpLS(const QString& language = {});
QString kMinDiskSpacePopupHelpLS(const QString& language = {});
QString kNestedChildFolderWarningLS(const QString& language = {});
QString kNestedFolderWarningLS(const QString& language = {});
QString kNoDevicesLS(const QString& language = {});
QString kNoFoldersLS(const QString& language = {});
// Shown for an edit asked for before the daemon's configuration was first read.
QString kSettingsNotReadYetLS(const QString& language = {});
// A configuration change that did not reach the daemon.
QString kChangeNotAppliedLS(const QString& language = {});
// The daemon answered a post but did not save it (a full disk, a folder it may not write).
QString kChangeNotSavedLS(const QString& language = {});
// %1: the daemon's own words.
QString kDaemonReasonLS(const QString& language = {});
// %1: the HTTP status of an answer that gave no words.
QString kDaemonGaveNoReasonLS(const QString& language = {});
// An edit of a folder or device (%1: its name) that another program or device removed meanwhile.
QString kFolderRemovedElsewhereLS(const QString& language = {});
QString kDeviceRemovedElsewhereLS(const QString& language = {});
QString kNoGuiLS(const QString& language = {});
QString kNoIgnoredDevicesLS(const QString& language = {});
QString kNoIgnoredFoldersLS(const QString& language = {});
QString kNoOptionsLS(const QString& language = {});
QString kOk(const QString& language = {});
QString kRemoveFolderWarningText(const QString& language = {});
QString kRestartOnWakeHelpLS(const QString& language = {});
QString kSaveLS(const QString& language = {});
QString kShowFolderMsg(const QString& language = {});
QString kTrueText(const QString& language = {});
QString kUseTLSHelpLS(const QString& language = {});
QString kValidDiscoveryAddressRequiredLS(const QString& language = {});
QString kValidRelayAddressRequiredLS(const QString& language = {});

// The platform's line ending as text ("\r\n" on Windows, "\n" elsewhere).
QString CR();

} // namespace tavrin
