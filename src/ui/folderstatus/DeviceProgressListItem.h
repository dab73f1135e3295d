#pragma once

#include "ui/widgets/ListItem.h"

#include <QString>

#include <memory>

namespace tavrin {

// A row of the Sending list: one remote device's completion of the folder.
class DeviceProgressListItem : public ListItem {
public:
    QString id;                 // the device ID as the event gave it
    QString name;               // the configured name when the row was made; never refreshed
    qint64 percentComplete = 0; // as last reported, whole percent

    // Two lines, name and ID, built on first read and kept.
    QString ExpandedText() const;
    void SetExpandedText(const QString& text) { mExpandedText = text; }

private:
    mutable QString mExpandedText;
};

using DeviceProgressListItemPtr = std::shared_ptr<DeviceProgressListItem>;

} // namespace tavrin
