/*
 * Fills the ignored-devices list from the configuration and answers the base controller's
 * questions about a row: its ID, its tick, its text and its tip. The base deals in general list
 * items, so each answer first casts to the device item and falls back to an empty or null result
 * for another type.
 */
#include "ui/preferences/IgnoredDeviceListController.h"

#include "common/Validators.h"
#include "config/client/Configuration.h"
#include "ui/widgets/Extensions.h"
#include "ui/widgets/ListView.h"

namespace tavrin {

IgnoredDeviceListController::IgnoredDeviceListController(ListView* view)
    : IgnoredListController(view)
{
}

void IgnoredDeviceListController::LoadDevices()
{
    AddIDs(Configuration::GetInstance()->ignoredDevices);
}

void IgnoredDeviceListController::AddID(const QString& id)
{
    // No name is looked up: the row shows the ID itself.
    auto item = std::make_shared<IgnoredDeviceListItem>();
    // All four texts start as the ID, so GetNameOrID needs its fallback only for an item whose
    // name is emptied later.
    item->id = item->Name = item->expandedText = item->rowText = id;
    item->Checked = true;
    AddItem(item);
}

QString IgnoredDeviceListController::GetNameOrID(const IgnoredDeviceListItem& item) const
{
    return item.Name.isEmpty() ? item.id : item.Name;
}

QString IgnoredDeviceListController::IDOf(const ListItem& item) const
{
    const auto* device = dynamic_cast<const IgnoredDeviceListItem*>(&item);
    return device ? device->id : QString();
}

bool* IgnoredDeviceListController::CheckedOf(ListItem& item) const
{
    auto* device = dynamic_cast<IgnoredDeviceListItem*>(&item);
    // The pointer leads into the item itself, so a write through it changes the row's tick; it is
    // valid only while the item lives.
    return device ? &device->Checked : nullptr;
}

QString IgnoredDeviceListController::TextOf(const ListItem& item) const
{
    const auto* device = dynamic_cast<const IgnoredDeviceListItem*>(&item);
    return device ? GetNameOrID(*device) : QString();
}

// Any form of one device ID names that device.
bool IgnoredDeviceListController::SameID(const QString& a, const QString& b) const
{
    return SameDeviceID(a, b);
}

tavrin::CellTip* IgnoredDeviceListController::CellTipRequested(qint64 row, qint64 column)
{
    tavrin::CellTip* tip = CellTip();
    // Clearing first means that the early returns below hand back a tip without an earlier cell's
    // content.
    tip->Clear();
    // Only column 1 has a tip.
    if (Extensions::RowOutOfBounds(View.data(), row) || column != 1)
        return tip;
    const auto item = std::dynamic_pointer_cast<IgnoredDeviceListItem>(View->RowTagAt(int(row)));
    if (!item)
        return tip;
    tip->Content = QStringLiteral("Device ID: ") + splitDeviceID(item->id);
    tip->XOffset = 20;
    tip->YOffset = 20;
    return tip;
}

} // namespace tavrin
