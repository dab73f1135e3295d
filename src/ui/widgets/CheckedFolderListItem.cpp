#include "ui/widgets/CheckedFolderListItem.h"

#include "common/LocalizedConstants.h"

namespace tavrin {

void CheckedFolderListItem::SetExpandedText()
{
    ExpandedText = QStringLiteral("Label: ") + Label + CR() + QStringLiteral("ID: ") + id + CR()
                   + QStringLiteral("Path: ") + Path + CR() + QStringLiteral("Type: ") + Type;
}

} // namespace tavrin
