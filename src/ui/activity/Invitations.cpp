// The invitation and folder-completion operations.
#include "ui/activity/Invitations.h"

#include "base/App.h"
#include "widgetkit/MessageBoxes.h"
#include "base/LogLevels.h"
#include "common/ConnectionSettings.h"
#include "platform/OutsideText.h"
#include "common/RuntimeException.h"
#include "config/client/Configuration.h"
#include "config/records/Folder.h"
#include "events/EventItem.h"
#include "ui/activity/ActivityHooks.h"
#include "ui/activity/ActivityTracker.h"
#include "ui/activity/DeviceInvite.h"
#include "ui/activity/FolderInvite.h"
#include "ui/activity/InvitationLists.h"

using tavrin::Configuration;
using tavrin::DeviceInvite;
using tavrin::DeviceInvitePtr;
using tavrin::EventItem;
using tavrin::FolderInvite;
using tavrin::FolderInvitePtr;

namespace {

// Looks the configuration up once and shares it through App::config.
Configuration* Config()
{
    if (!App::config)
        App::config = Configuration::GetInstance();
    return App::config;
}

// Reads one event value as text. A null value gives the fallback, while an empty text counts as a
// value and is returned as it is. Simple values are converted, so the number 7 becomes "7"; a map
// or a list throws, because toString would silently turn it into an empty text.
QString DataText(const EventItem& event, QLatin1StringView key, const QString& fallback = QString())
{
    // Read member by member: a busy stream's completion events are not converted whole for one text.
    const QVariant value = event.DataValue(key);
    if (value.isNull())
        return fallback;
    if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantList)
        throw tavrin::RuntimeException(QStringLiteral("The invitation value \"%1\" is not a text").arg(QString(key)));
    return value.toString();
}

// A refreshed entry moves its time forward only; an entry without a time takes any time.
void TakeLaterTime(QDateTime& current, const QDateTime& incoming)
{
    // An invalid time never replaces a stored one. The comparison below uses whole seconds, so
    // 10:00:05.900 does not replace 10:00:05.100.
    if (!incoming.isValid())
        return;
    if (!current.isValid() || incoming.toSecsSinceEpoch() > current.toSecsSinceEpoch())
        current = incoming;
}

// Finds the record by pointer, not by its ID, so another record with the same ID would stay. A
// record that a reload has already removed is simply not found.
template <class T>
void RemoveRecord(QList<std::shared_ptr<T>>& list, const std::shared_ptr<T>& record)
{
    const qsizetype index = list.indexOf(record);
    if (index >= 0)
        list.removeAt(index);
}

} // namespace

tavrin::ActivityTracker* tavrin::Invitations::Activity()
{
    return tavrin::ActivityTracker::GetInstance();
}

void tavrin::Invitations::HandleDeviceInvite(const EventItem& event)
{
    const QString deviceID = DataText(event, QLatin1StringView("device"));
    Configuration* config = Config();
    // A device that is configured, ignored or this one itself needs no answer, so an invitation
    // still pending from it is withdrawn as well.
    if (config->HasDeviceWithID(deviceID) || config->DeviceIsIgnored(deviceID) || deviceID == tavrin::mMyID) {
        DeleteDeviceInvite(deviceID);
        SetInvitesIcon();
        return;
    }
    // Built before the search because its time and name also serve to refresh an entry that is
    // already pending; in that case the new record is discarded.
    auto invite = std::make_shared<DeviceInvite>();
    invite->id = deviceID;
    invite->time = event.time.toDateTime();
    invite->name = DataText(event, QLatin1StringView("name"), QStringLiteral("<unnamed device>"));
    for (const DeviceInvitePtr& pending : std::as_const(DeviceInvites)) {
        // Keeps one entry per device ID. The existing record is updated in place, so rows and
        // windows that share it see the new values.
        if (pending->id == deviceID) {
            TakeLaterTime(pending->time, invite->time);
            pending->name = invite->name;
            return;
        }
    }
    // Appending keeps the newest entry last, the order LoadInvites relies on when it walks
    // backwards. It has to come before the load, which reads this list.
    DeviceInvites.append(invite);
    tavrin::InvitationLists::LoadDeviceInvites();
    // The load sets the icon too, but only when a controller exists; this call covers the case
    // without one.
    SetInvitesIcon();
}

void tavrin::Invitations::HandleFolderInvite(const EventItem& event)
{
    const QString folderID = DataText(event, QLatin1StringView("folder"));
    const QString label = DataText(event, QLatin1StringView("folderLabel"));
    const QString deviceID = DataText(event, QLatin1StringView("device"));
    const QString deviceName = DataText(event, QLatin1StringView("deviceName"));
    Configuration* config = Config();
    if (config->FolderIsIgnored(folderID))
        return;
    const auto folder = config->GetFolderByID(folderID);
    // A folder that exists but is not shared with this device goes on to become an invitation;
    // accepting it adds the device to that folder.
    if (folder && folder->IsSharedWithDevice(deviceID)) {
        DeleteFolderInvite(folderID, deviceID);
        return;
    }
    auto invite = std::make_shared<FolderInvite>();
    invite->id = folderID;
    invite->deviceID = deviceID;
    invite->deviceName = deviceName;
    invite->time = event.time.toDateTime();
    invite->name = label;
    for (const FolderInvitePtr& pending : std::as_const(FolderInvites)) {
        // Folder and device together identify an offer, so the same folder offered by two devices
        // gives two entries.
        if (pending->id == folderID && pending->deviceID == deviceID) {
            TakeLaterTime(pending->time, invite->time);
            pending->name = invite->name;
            return;
        }
    }
    FolderInvites.append(invite);
    // This load also applies the DeviceIsIgnored test, which is not made above, and so drops an
    // offer from an ignored device when the list is attached.
    tavrin::InvitationLists::LoadFolderInvites();
    SetInvitesIcon();
}

void tavrin::Invitations::DeleteDeviceInvite(const QString& deviceID)
{
    for (qsizetype i = DeviceInvites.size() - 1; i >= 0; --i) {
        if (DeviceInvites[i]->id == deviceID) {
            DeviceInvites.removeAt(i);
            // One match is enough, since HandleDeviceInvite does not add a second entry for the
            // same ID.
            return;
        }
    }
}

void tavrin::Invitations::DeleteFolderInvite(const QString& folderID, const QString& deviceID)
{
    for (qsizetype i = FolderInvites.size() - 1; i >= 0; --i) {
        // Both IDs must match, so offers of the same folder from other devices stay pending.
        if (FolderInvites[i]->id == folderID && FolderInvites[i]->deviceID == deviceID) {
            FolderInvites.removeAt(i);
            return;
        }
    }
}

void tavrin::Invitations::AcceptDeviceInvite(const DeviceInvitePtr& invite)
{
    if (const auto& show = tavrin::ActivityHooks::Get().showAddDeviceWindow)
        show(invite);
    // The flag is read as soon as the hook returns, so only an acceptance recorded by then removes
    // the entry here. The list controller tests the same flag afterwards to decide whether to
    // reload.
    if (invite && invite->accepted)
        RemoveRecord(DeviceInvites, invite);
    SetInvitesIcon();
}

// Accepts in one of two ways: a folder that is already configured gets the offering device added
// at once, while an unknown folder is handed to the add-folder window. The accepted flag on the
// record tells the calling controller whether to reload its rows.
void tavrin::Invitations::AcceptFolderInvite(const FolderInvitePtr& invite)
{
    const QString failed = QStringLiteral("Error accepting folder invite.");
    if (!invite) {
        tavrin::MessageBoxes::ShowWarning(failed);
        App::Log(failed, tavrin::LogLevels::ERROR);
        return;
    }
    Configuration* config = Config();
    if (const auto folder = config->GetFolderByID(invite->id)) {
        // The device is added first, so that the observers and the posted configuration both work
        // from the changed folder.
        folder->AddDevice(invite->deviceID, QString());
        config->ForceNotifyObservers();
        config->PostConfiguration();
        tavrin::MessageBoxes::ShowInfo(QStringLiteral("Folder \"") + tavrin::OutsideText::Line(invite->name)
                                       + QStringLiteral(" is now tavrind with device \"")
                                       + tavrin::OutsideText::Line(invite->deviceName));
        // The entry is not removed from FolderInvites here.
        // FolderInviteListController::AcceptInvite sees the flag and reloads, and the reload drops
        // offers whose folder is shared with the device.
        invite->accepted = true;
        SetInvitesIcon();
        return;
    }
    // Only the window route is covered: a RuntimeException from it becomes a warning and log
    // entries, while one from the branch above reaches the caller.
    try {
        const auto& show = tavrin::ActivityHooks::Get().showAddFolderWindow;
        // A hook that is not set and one that answers false are reported in the same way.
        if (!show || !show(invite)) {
            tavrin::MessageBoxes::ShowWarning(QStringLiteral("ERROR: Unable to create Add Folder Window."));
            App::Log(QStringLiteral("Unable to create Add Folder Window."), tavrin::LogLevels::ERROR);
            return;
        }
        // A window that was shown but not completed leaves the flag false, and the offer stays
        // pending.
        if (invite->accepted)
            RemoveRecord(FolderInvites, invite);
    } catch (const tavrin::RuntimeException& e) {
        tavrin::MessageBoxes::ShowWarning(failed);
        App::Log(failed, tavrin::LogLevels::ERROR);
        App::Log(QStringLiteral("Error message: ") + e.Message() + QStringLiteral(" (") + QString::number(e.ErrorNumber())
                + QStringLiteral(")"),
            tavrin::LogLevels::ERROR);
        return;
    }
    SetInvitesIcon();
}

// Passes a folder completion event on to the folderCompletion hook together with its folder ID.
// Events of other types are ignored, but a completion event without data throws.
void tavrin::Invitations::HandleFolderCompletionEvent(const EventItem& event)
{
    if (event.type != tavrin::FolderCompletion)
        return;
    if (!event.hasData)
        throw tavrin::RuntimeException(QStringLiteral("The folder completion event has no data"));
    // Read before the hook is looked up, so a folder value that is a map or a list throws even
    // when no hook is set.
    const QString folderID = DataText(event, QLatin1StringView("folder"));
    if (const auto& fanOut = tavrin::ActivityHooks::Get().folderCompletion)
        fanOut(folderID, event);
}
