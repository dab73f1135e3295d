#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <exception>

namespace tavrin {

// The texts of the unhandled-exception report.
class ExceptionReport {
public:
    // The exception's namespace-qualified class name, e.g. "tavrin::IOException".
    static QString ClassName(const std::exception& e);
    // "Unhandled Exception forced application to quit." LF "Exception Type: " name LF, with a
    // message "Message: " message LF, then LF "----- Call Stack -----" LF LF and the frames
    // joined by LF.
    static QString CrashText(const QString& className, const QStringList& frames, const QString& message = QString());
    // What the exception says: our exceptions' message (and reason), else what().
    static QString Message(const std::exception& e);
    // The "Time: ", "Build: " and "System: " lines, each ended by LF.
    static QString Header(const QDateTime& now);
    // The mailto: URL; subject and body are percent-encoded query values, so nothing in them can
    // add recipients or fields.
    static QUrl MailUrl(const QString& addresses, const QString& className, const QString& body,
                        const QDate& today);
};

} // namespace tavrin
