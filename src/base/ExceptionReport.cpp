/*
 * Makes the texts of a failure report and the mail address that carries them. ClassName and
 * Message draw on the caught exception, and CrashText joins their results with the call frames.
 * Header describes the moment, build and system, and MailUrl packs a finished body into a mailto:
 * URL. The functions share no state, so they can be called in whatever order suits the caller.
 */
#include "base/ExceptionReport.h"

#include "base/App.h"
#include "base/BuildInfo.h"
#include "common/RuntimeException.h"

#include <QSysInfo>
#include <QUrlQuery>

#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace tavrin {

QString ExceptionReport::ClassName(const std::exception& e)
{
    // typeid on a reference to a polymorphic class gives the thrown object's own type, even though
    // the parameter is the base class.
    const char* mangled = typeid(e).name();
    int status = 0;
    // The demangler allocates its result with malloc, hence std::free as the deleter. On failure
    // the mangled name is returned instead.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : mangled);
}

QString ExceptionReport::CrashText(const QString& className, const QStringList& frames, const QString& message)
{
    QStringList parts = {
        QStringLiteral("Unhandled Exception forced application to quit."),
        QStringLiteral("Exception Type: ") + className,
    };
    // Without its message the report cannot tell one failure of a class from another.
    if (!message.isEmpty())
        parts.append(QStringLiteral("Message: ") + message);
    // The line feeds inside this part add to those of the join, which puts a blank line before and
    // after the heading.
    parts.append(QStringLiteral("\n----- Call Stack -----\n"));
    parts.append(frames.join(QLatin1Char('\n')));
    return parts.join(QLatin1Char('\n'));
}

QString ExceptionReport::Message(const std::exception& e)
{
    if (const auto* ours = dynamic_cast<const RuntimeException*>(&e)) {
        QString text = ours->Message();
        if (!ours->Reason().isEmpty())
            text += QStringLiteral(" (") + ours->Reason() + QLatin1Char(')');
        return text;
    }
    return QString::fromLocal8Bit(e.what());
}

QString ExceptionReport::Header(const QDateTime& now)
{
    const QString sqlDateTime = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    QString header;
    header += QStringLiteral("Time: ") + now.toString(sqlDateTime) + QLatin1Char('\n');
    header += QStringLiteral("Build: %1.%2.%3.%4")
                  .arg(App::MajorVersion)
                  .arg(App::MinorVersion)
                  .arg(App::BugVersion)
                  .arg(App::NonReleaseVersion)
              + QStringLiteral("  (Build Date: ") + BuildInfo::BuildDate().toString(sqlDateTime) + QStringLiteral(")\n");
    header += QStringLiteral("System: ") + QSysInfo::prettyProductName() + QStringLiteral(" (CPU: ")
              + QString::number(QSysInfo::WordSize) + QStringLiteral(")\n");
    return header;
}

QUrl ExceptionReport::MailUrl(const QString& addresses, const QString& className, const QString& body,
                              const QDate& today)
{
    const QString subject = QStringLiteral("Exception Report - ") + className + QStringLiteral(" - ")
                            + today.toString(QStringLiteral("yyyy-MM-dd"));
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(addresses);
    QUrlQuery query;
    // Encoded before it enters the query, an "&" in the text travels as %26 and cannot start
    // another field.
    query.addQueryItem(QStringLiteral("subject"), QString::fromLatin1(QUrl::toPercentEncoding(subject)));
    query.addQueryItem(QStringLiteral("body"), QString::fromLatin1(QUrl::toPercentEncoding(body)));
    url.setQuery(query);
    return url;
}

} // namespace tavrin
