#pragma once

#include "common/RuntimeException.h"

#include <QString>
#include <QStringList>

namespace Updater {

// The update component's failure: a message and the dotted names of the operations that raised
// it, the raiser's own name last. Handlers read only the message.
class UpdateException : public tavrin::RuntimeException {
public:
    UpdateException(const QString& message, const QString& operationName);
    // The same failure with a longer message (a handler adding where it happened).
    UpdateException(const QString& message, const QStringList& stack);

    QStringList Stack() const { return mStack; }
    QString ClassName() const override { return QStringLiteral("Vanu.VanuException"); }

    // The three messages the class owns, looked up as "VanuException." + name.
    static QString kErrorCantFindLibsFolder(const QString& language = {});
    static QString kErrorImproperFunction(const QString& language = {});
    static QString kErrorMissingUpdateURL(const QString& language = {});

private:
    QStringList mStack;
};

} // namespace Updater
