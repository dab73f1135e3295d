#pragma once

#include "common/RuntimeException.h"

namespace tavrin {

// A daemon event, or a value inside its data, is not of the kind it must be (a "type" that is no
// text, a figure that is no number, a list where a dictionary belongs...).
class MalformedEventException : public RuntimeException {
public:
    using RuntimeException::RuntimeException;
    QString ClassName() const override { return QStringLiteral("MalformedEventException"); }
};

} // namespace tavrin
