#pragma once

#include <QString>

namespace tavrin {

// The default ignore patterns written into a synchronised folder that has no ignore file: the whole
// content of the resource file "ignored_files_list.txt" when the application carries one (taken
// byte for byte, even when empty), else kIgnoredFilesList() (a translation table entry or the
// built-in list). A resource file that exists but cannot be read throws IOException.
QString GetIgnoredFilesList();

} // namespace tavrin
