#pragma once

#include <QString>

namespace tavrin {

// The questions asked before a folder becomes a synchronised folder where it would nest with
// one: first when it lies directly in a synchronised folder, then when a synchronised folder
// lies inside it. True when neither applies or the user chose OK for each that does; a Cancel
// ends it at once. Blocks until the boxes are answered.
bool AskUserAcceptNesting(const QString& folderPath);

} // namespace tavrin
