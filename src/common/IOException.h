/*
 * A RuntimeException with its own type to catch; GetIgnoredFilesList throws it for file errors.
 */
#pragma once

#include "common/RuntimeException.h"

namespace tavrin {

class IOException : public RuntimeException {
public:
    using RuntimeException::RuntimeException;
    QString ClassName() const override { return QStringLiteral("IOException"); }
};

} // namespace tavrin
