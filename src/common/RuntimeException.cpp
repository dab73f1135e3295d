/*
 * Builds the exception and keeps a UTF-8 copy of the message for what().
 */
#include "common/RuntimeException.h"

namespace tavrin {

RuntimeException::RuntimeException(QString message, int errorNumber, QString reason)
    : mMessage(std::move(message)), mErrorNumber(errorNumber), mReason(std::move(reason)),
      mWhat(mMessage.toStdString()) {}

} // namespace tavrin
