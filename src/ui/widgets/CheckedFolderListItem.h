#pragma once

#include "ui/widgets/FolderListItem.h"

#include <QVariantMap>

namespace tavrin {

// A row of the folder check list of the device windows. It uses the inherited folder fields
// (id, Label, Path, Type, State, Paused, data) and keeps its tip in ExpandedText; the inherited
// expandedText stays empty.
class CheckedFolderListItem : public FolderListItem {
public:
    CheckedFolderListItem() = default;

    // The four tip lines of a folder row, into ExpandedText.
    void SetExpandedText() override;

    bool Checked = false;
    // The IDs of the devices the folder is shared with, each mapped to itself.
    QVariantMap deviceIDLookupDict;
    QString ExpandedText;
};

} // namespace tavrin
