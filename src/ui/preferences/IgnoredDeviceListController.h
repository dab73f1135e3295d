#pragma once

#include "ui/preferences/IgnoredDeviceListItem.h"
#include "ui/preferences/IgnoredListController.h"

namespace tavrin {

// The ignored-devices list of the preferences window: one ticked row per device ID that the
// configuration ignores, showing the ID; its tip is the ID on two lines.
class IgnoredDeviceListController : public IgnoredListController {
    Q_OBJECT
public:
    explicit IgnoredDeviceListController(ListView* view);

    // One ticked row per ignored device ID of the configuration client, in its order.
    void LoadDevices();
    // The unticked device IDs, each once; a new list on each call.
    QStringList GetUnignoredDeviceIDs() const { return UnCheckedIDs(); }
    // The name, or the ID when the name is empty.
    QString GetNameOrID(const IgnoredDeviceListItem& item) const;

protected:
    QString IDOf(const ListItem& item) const override;
    bool* CheckedOf(ListItem& item) const override;
    QString TextOf(const ListItem& item) const override;
    bool SameID(const QString& a, const QString& b) const override;
    void AddID(const QString& id) override;
    tavrin::CellTip* CellTipRequested(qint64 row, qint64 column) override;
};

} // namespace tavrin
