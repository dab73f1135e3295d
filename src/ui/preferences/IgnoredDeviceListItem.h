#pragma once

#include "ui/widgets/CheckedDeviceListItem.h"

#include <QVariantMap>

namespace tavrin {

// A row of the ignored-devices list: one ignored device ID, ticked while it stays ignored.
class IgnoredDeviceListItem : public CheckedDeviceListItem {
public:
};


} // namespace tavrin
