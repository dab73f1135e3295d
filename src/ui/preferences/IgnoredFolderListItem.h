#pragma once

#include "ui/widgets/CheckedFolderListItem.h"

namespace tavrin {

// A row of the ignored-folders list: one ignored folder ID, ticked while it stays ignored. Its
// tip is ExpandedText.
class IgnoredFolderListItem : public CheckedFolderListItem {
};


} // namespace tavrin
