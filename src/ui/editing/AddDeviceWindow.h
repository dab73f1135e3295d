#pragma once

#include "ui/activity/DeviceInvite.h"
#include "ui/editing/DeviceWindowBase.h"

namespace tavrin {

// The modal dialog in which the user adds one remote device: its name, its device ID and the
// folders to share with it. Accepting a device invitation fills both fields from the invitation
// and makes the ID read-only. OK checks the fields, hands the device to the configuration client
// (which publishes and posts the configuration) and marks an invitation accepted.
//
// The ID is taken without blanks around it and must be exactly one device ID with valid check
// characters, neither configured already nor this device's own.
class AddDeviceWindow : public DeviceWindowBase {
    Q_OBJECT
public:
    explicit AddDeviceWindow(QWidget* parent = nullptr);
    explicit AddDeviceWindow(const DeviceInvitePtr& invite, QWidget* parent = nullptr);

    bool thisIsAnInvitation() const { return deviceInvite != nullptr; }

    DeviceInvitePtr deviceInvite;

    static QString kAddDeviceLS(const QString& language = {});
    static QString kValidDeviceNameRequiredLS(const QString& language = {});
    static QString kValidMachineIDRequiredLS(const QString& language = {});
    static QString kDeviceAlreadyConfiguredLS(const QString& language = {});
    static QString kOwnDeviceIDLS(const QString& language = {});

    // Makes the window (for the invitation, or a plain one for none) and shows it modally;
    // returns once it has closed.
    static void ShowModal(const DeviceInvitePtr& invite);

protected:
    void SaveDevice() override;

private:
    void Event_Open();
};

} // namespace tavrin
