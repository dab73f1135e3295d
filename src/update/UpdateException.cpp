/*
 * Builds the update component's exceptions and looks up the class's own message texts. Both
 * constructors hand the message to the base class and fill the same list: one starts it with a
 * single operation name, the other takes over a whole list, so the names gathered so far survive a
 * rethrow.
 */
#include "update/UpdateException.h"

#include "common/Localization.h"

namespace Updater {

UpdateException::UpdateException(const QString& message, const QString& operationName)
    : tavrin::RuntimeException(message), mStack{operationName} {}

UpdateException::UpdateException(const QString& message, const QStringList& stack)
    : tavrin::RuntimeException(message), mStack(stack) {}

QString UpdateException::kErrorCantFindLibsFolder(const QString& language)
{
    // The text holds a non-ASCII character as escaped UTF-8 bytes, hence fromUtf8 instead of
    // QStringLiteral.
    return tavrin::Localization::Lookup(QStringLiteral("VanuException.kErrorCantFindLibsFolder"),
                                        QString::fromUtf8("Can\xe2\x80\x99t locate this applications Libs folder."),
                                        language);
}

QString UpdateException::kErrorImproperFunction(const QString& language)
{
    return tavrin::Localization::Lookup(QStringLiteral("VanuException.kErrorImproperFunction"),
                                        QStringLiteral("This function cannot be used on this platform."), language);
}

QString UpdateException::kErrorMissingUpdateURL(const QString& language)
{
    return tavrin::Localization::Lookup(QStringLiteral("VanuException.kErrorMissingUpdateURL"),
                                        QStringLiteral("The update URL is missing."), language);
}

} // namespace Updater
