#pragma once

#include <QString>
#include <exception>
#include <string>

namespace tavrin {

// The base of every failure our own code raises: an error number, a message and a reason.
class RuntimeException : public std::exception {
public:
    explicit RuntimeException(QString message = QString(), int errorNumber = 0, QString reason = QString());
    ~RuntimeException() override = default;

    int ErrorNumber() const { return mErrorNumber; }
    QString Message() const { return mMessage; }
    QString Reason() const { return mReason; }
    // The dotted class name, as reported in traces and error payloads.
    virtual QString ClassName() const { return QStringLiteral("RuntimeException"); }
    const char* what() const noexcept override { return mWhat.c_str(); }

private:
    QString mMessage;
    int mErrorNumber = 0;
    QString mReason;
    std::string mWhat;
};

} // namespace tavrin
