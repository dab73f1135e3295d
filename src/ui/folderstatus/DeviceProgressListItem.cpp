/*
 * Composes a device row's detail text lazily: an empty cache triggers the build, so setting an
 * empty text makes the next read rebuild it.
 */
#include "ui/folderstatus/DeviceProgressListItem.h"

#include "common/LocalizedConstants.h"
#include "platform/OutsideText.h"

namespace tavrin {

QString DeviceProgressListItem::ExpandedText() const
{
    if (mExpandedText.isEmpty())
        mExpandedText = QStringLiteral("Device Name: ") + OutsideText::OnItsOwn(name) + CR()
                        + QStringLiteral("Devcie ID: ") + OutsideText::OnItsOwn(id);
    return mExpandedText;
}

} // namespace tavrin
