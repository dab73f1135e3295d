/*
 * Inherits the constructors of RuntimeException and differs only in type and reported class name.
 */
#pragma once

#include "common/RuntimeException.h"

namespace tavrin {

class OutOfBoundsException : public RuntimeException {
public:
    using RuntimeException::RuntimeException;
    QString ClassName() const override { return QStringLiteral("OutOfBoundsException"); }
};

} // namespace tavrin
