/*
 * Stores the text built by TipText in the row's own ExpandedText field.
 */
#include "ui/widgets/CheckedFolderListItem.h"

namespace tavrin {

void CheckedFolderListItem::SetExpandedText()
{
    ExpandedText = TipText();
}

} // namespace tavrin
