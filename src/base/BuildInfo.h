#pragma once

#include <QDateTime>

namespace tavrin {

// The moment the program was built, fixed in by the build.
class BuildInfo {
public:
    static QDateTime BuildDate();
};

} // namespace tavrin
