#include "ui/folderstatus/DeviceProgressListItem.h"

#include "common/LocalizedConstants.h"

namespace tavrin {

QString DeviceProgressListItem::ExpandedText() const
{
    if (mExpandedText.isEmpty())
        mExpandedText = QStringLiteral("Device Name: ") + name + CR() + QStringLiteral("Devcie ID: ") + id;
    return mExpandedText;
}

} // namespace tavrin
