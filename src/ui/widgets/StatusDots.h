#pragma once

#include <QString>

class QPainter;
class QPixmap;
class QRect;

namespace tavrin {

class FolderListItem;
class ListView;

// The status dots of the folder and device lists: which picture a row shows, and drawing it
// centred in a cell. The picture names are those of the application's pictures.
class StatusDots {
public:
    // "online" circle20green, "offline" circle20red, "paused" circle20orange, anything else
    // circle20gray.
    static QString ForDeviceState(const QString& state);
    // A folder row's dot and the word its tip gives, decided together so that they always agree.
    struct FolderLook {
        QString dot;
        QString tip;
    };
    // A transferring folder is blue, "syncing" (and its State becomes "syncing"); then by the
    // daemon's state word, ignoring case: syncing blue, scanning gray, idle green "in sync" or
    // yellow "idle — not in sync", error red with the error's text, paused yellow; any other word
    // (or none yet): yellow "paused" when the folder is paused, else gray with the word itself.
    static FolderLook ForFolderLook(FolderListItem& item);
    static QString ForFolder(FolderListItem& item) { return ForFolderLook(item).dot; }
    // Draws the picture centred in the cell of the list's row. A dot that would not stand out
    // from the row (a blue dot on a blue selection, a yellow one on white) gets a thin ring in
    // the row's text colour, so it can still be made out.
    static void PaintCentred(QPainter& painter, const QPixmap& picture, const QRect& cell, const ListView& list,
                             int row);
};

} // namespace tavrin
