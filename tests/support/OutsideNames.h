#pragma once

#include <QString>

namespace tavrin {
class ListView;
}

// Names from outside (a folder label, a device name, a file name) with characters that act on
// the text around them or show as nothing, and how the windows draw them for reading.
namespace OutsideNames {

// The columns "name" (as the daemon or another device gives it) and "shown" (as drawn), one row
// for each kind of character, and one of a plain name that is drawn as it is.
void AddRows();

// The text a list's cell draws.
QString Cell(const tavrin::ListView* view, int row, int column);

// What a reader sees of a tip Qt shows as rich text.
QString Read(const QString& richText);

// The tip the list shows for a cell, as a reader sees it.
QString Tip(tavrin::ListView* view, int row, int column);

} // namespace OutsideNames
