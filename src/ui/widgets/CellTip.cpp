/*
 * Puts a tip back to empty, so that no earlier cell's text or offsets remain.
 */
#include "ui/widgets/CellTip.h"

namespace tavrin {

void CellTip::Clear()
{
    Content.clear();
    XOffset = 0;
    YOffset = 0;
}

} // namespace tavrin
