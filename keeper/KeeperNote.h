#pragma once

#include <QString>

namespace tavrin::keeper {

// The keeper's notes: one line each on its standard error, which is the program's error log
// when one is given.
class KeeperNote {
public:
    static void Write(const QString& text);
};

} // namespace tavrin::keeper
