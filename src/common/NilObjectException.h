/*
 * A RuntimeException that adds no data, only a type to catch and its name.
 */
#pragma once

#include "common/RuntimeException.h"

namespace tavrin {

class NilObjectException : public RuntimeException {
public:
    using RuntimeException::RuntimeException;
    QString ClassName() const override { return QStringLiteral("NilObjectException"); }
};

} // namespace tavrin
