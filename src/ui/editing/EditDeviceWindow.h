#pragma once

#include "ui/editing/DeviceWindowBase.h"

#include <QString>
#include <QVariantMap>

class QPushButton;

namespace tavrin {

// The modal dialog in which the user changes one configured remote device (its name and the
// folders shared with it) or removes it. It remembers what it showed at opening and on saving
// applies only what changed, then publishes and posts the configuration once; with nothing
// changed it posts nothing. Newly ticked folders get the device with the introducer the entry
// names.
class EditDeviceWindow : public DeviceWindowBase {
    Q_OBJECT
public:
    explicit EditDeviceWindow(const QVariantMap& deviceEntry, QWidget* parent = nullptr);

    QPushButton* RemoveDeviceButton = nullptr;

    // Compares the fields and the ticked folders with those at opening and sets the flags.
    bool AnythingChanged();
    void SaveDevice() override;

    QVariantMap device;
    bool FoldersChanged = false;
    bool IDChanged = false;
    QString introBy;
    bool nameChanged = false;
    QString originalID;
    QString originalName;

    static QString kEditDeviceLS(const QString& language = {});
    static QString kDeleteDeviceHint(const QString& language = {});
    static QString kValidDeviceNameRequiredLS(const QString& language = {});
    static QString kValidMachineIDRequiredLS(const QString& language = {});

    static void ShowModal(const QVariantMap& deviceEntry);

private:
    void Event_Open();
    void RemoveDeviceButton_Action();
};

} // namespace tavrin
