#pragma once

#include "common/RuntimeException.h"

namespace tavrin {

// A value of another kind than the one expected: text where a number belongs, a number where a
// list belongs, and the like.
class TypeMismatchException : public RuntimeException {
public:
    using RuntimeException::RuntimeException;
    QString ClassName() const override { return QStringLiteral("TypeMismatchException"); }
};

} // namespace tavrin
