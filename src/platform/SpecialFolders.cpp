#include "platform/SpecialFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace tavrin::platform {

namespace {

// The path as the system resolves it now: its deepest folder that is there, resolved, with the
// rest of the path as given (what a first start would make there).
QString resolved(const QString& path)
{
    QString at = QDir::cleanPath(path);
    QStringList rest;
    for (;;) {
        const QString real = QFileInfo(at).canonicalFilePath();
        if (!real.isEmpty())
            return QDir::cleanPath(rest.isEmpty() ? real : real + QLatin1Char('/') + rest.join(QLatin1Char('/')));
        const QString up = QFileInfo(at).path();
        if (up == at)
            return QDir::cleanPath(path);
        rest.prepend(QFileInfo(at).fileName());
        at = up;
    }
}

} // namespace

QString SpecialFolders::Home()
{
    return QDir::homePath();
}

QString SpecialFolders::Library()
{
#ifdef Q_OS_MACOS
    return QDir(Home()).filePath(QStringLiteral("Library"));
#else
    QString dataHome = FromEnvironment("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = QDir(Home()).filePath(QStringLiteral(".local/share"));
    return QDir(dataHome).filePath(QStringLiteral("tavrin/Library"));
#endif
}

QString SpecialFolders::ApplicationSupport()
{
    return QDir(Library()).filePath(QStringLiteral("Application Support"));
}

QString SpecialFolders::Logs()
{
    return QDir(Library()).filePath(QStringLiteral("Logs"));
}

QString SpecialFolders::LaunchAgents()
{
    return QDir(Library()).filePath(QStringLiteral("LaunchAgents"));
}

QString SpecialFolders::Documents()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return path.isEmpty() ? QDir(Home()).filePath(QStringLiteral("Documents")) : path;
}

QString SpecialFolders::Desktop()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return path.isEmpty() ? QDir(Home()).filePath(QStringLiteral("Desktop")) : path;
}

QString SpecialFolders::ProfileBase()
{
    const QString home = QDir::cleanPath(Home());
#ifdef Q_OS_MACOS
    return home;
#else
    // The data folder, as Library() places it, judged where the paths lead (a home reached through
    // a link, a data home named by the link's target): what lies between it and the home is made
    // as a first start makes it.
    const QString data = resolved(QFileInfo(QFileInfo(Library()).path()).path());
    const QString within = resolved(home);
    if (data == within || data.startsWith(within.endsWith(QLatin1Char('/')) ? within : within + QLatin1Char('/')))
        return home;
    return {};
#endif
}

QString SpecialFolders::FromEnvironment(const char* name)
{
    return QFile::decodeName(qgetenv(name));
}

QStringList SpecialFolders::UnusableEnvironmentPaths()
{
    QStringList unusable;
#ifndef Q_OS_MACOS
    for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
        const QByteArray bytes = qgetenv(name);
        if (QFile::encodeName(QFile::decodeName(bytes)) != bytes)
            unusable << QString::fromLatin1(name);
    }
#endif
    return unusable;
}

QStringList SpecialFolders::DottedEnvironmentPaths()
{
    QStringList dotted;
#ifndef Q_OS_MACOS
    for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
        const QString path = FromEnvironment(name);
        // A data home that is not absolute is not used at all.
        if (qstrcmp(name, "XDG_DATA_HOME") == 0 && !QDir::isAbsolutePath(path))
            continue;
        const QStringList steps = path.split(QLatin1Char('/'));
        if (steps.contains(QStringLiteral(".")) || steps.contains(QStringLiteral("..")))
            dotted << QString::fromLatin1(name);
    }
#endif
    return dotted;
}

QStringList SpecialFolders::ControlEnvironmentPaths()
{
    QStringList controlled;
#ifndef Q_OS_MACOS
    // The data home places the Library when it is absolute; the home only otherwise.
    const bool dataHome = QDir::isAbsolutePath(FromEnvironment("XDG_DATA_HOME"));
    const char* name = dataHome ? "XDG_DATA_HOME" : "HOME";
    const QString path = FromEnvironment(name);
    if (std::any_of(path.begin(), path.end(), [](QChar c) { return c.unicode() < 0x20 && c != u'\t' && c != u'\n'; }))
        controlled << QString::fromLatin1(name);
#endif
    return controlled;
}

} // namespace tavrin::platform
