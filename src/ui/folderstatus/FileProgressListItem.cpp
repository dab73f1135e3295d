#include "ui/folderstatus/FileProgressListItem.h"

namespace tavrin {

qint64 FileProgressListItem::percentComplete() const
{
    if (bytesDone == 0 || bytesTotal == 0)
        return 0;
    // The quotient first, then the hundredfold: 29 of 100 is 28.999... and shows 28.
    return qint64((double(bytesDone) / double(bytesTotal)) * 100.0);
}

} // namespace tavrin
