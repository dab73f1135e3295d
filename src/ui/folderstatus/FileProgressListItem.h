#pragma once

#include "ui/widgets/ListItem.h"

#include <QString>

#include <memory>

namespace tavrin {

// A row of the Receiving list: one file this device is pulling for the folder.
class FileProgressListItem : public ListItem {
public:
    QString name;          // the file's name as the daemon gave it
    qint64 bytesTotal = 0; // from the last download report
    qint64 bytesDone = 0;
    QString Path;          // not filled
    qint64 size = 0;       // not filled
    QString ExpandedText;  // not filled

    // Whole percent, truncated: 0 while either count is 0; not clamped (300 of 200 is 150).
    qint64 percentComplete() const;
    virtual void SetExpandedText() {}
};

using FileProgressListItemPtr = std::shared_ptr<FileProgressListItem>;

} // namespace tavrin
