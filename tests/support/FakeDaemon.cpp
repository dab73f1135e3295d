/*
 * Writes small files that stand for the daemon and its installed resources. Write builds a shell
 * script around a version line, and WriteResources puts that script beside companion files with
 * fixed content. Both go through writeFile, which makes missing folders and ends the process when
 * a file cannot be opened.
 */
#include "support/FakeDaemon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
void writeFile(const QString& path, const QByteArray& content, bool executable)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(content);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

QByteArray shellQuoted(const QString& text)
{
    QByteArray quoted = text.toUtf8();
    // A single quote cannot be escaped inside a single-quoted shell word, so each one closes the
    // word, adds an escaped quote and opens the word again: it's becomes 'it'\''s'.
    quoted.replace('\'', "'\\''");
    return '\'' + quoted + '\'';
}
} // namespace

void FakeDaemon::Write(const QString& path, const QString& versionLine, int versionExitCode)
{
    // The version line is an argument of printf, not its format, so percent signs in it print as
    // they are. The loop sleeps in short steps because a shell runs a trap only after the current
    // command ends: SIGTERM takes effect within about 0.2 seconds.
    const QByteArray script =
        "#!/bin/sh\n"
        "if [ \"$1\" = \"-version\" ]; then\n"
        "  printf '%s\\n' " + shellQuoted(versionLine) + "\n"
        "  exit " + QByteArray::number(versionExitCode) + "\n"
        "fi\n"
        "printf 'args:'; printf ' [%s]' \"$@\"; printf '\\n'\n"
        "printf 'HOME=%s\\nTQNORESTART=%s\\nTQTRACE=%s\\n' \"$HOME\" \"$TQNORESTART\" \"$TQTRACE\"\n"
        "trap 'exit 0' TERM\n"
        "while :; do sleep 0.2; done\n";
    writeFile(path, script, true);
}

void FakeDaemon::WriteResources(const QString& folder, const QString& versionLine)
{
    const QDir dir(folder);
    Write(dir.filePath(QStringLiteral("tavrind")), versionLine);
    writeFile(dir.filePath(QStringLiteral("log-rotate")), "#!/bin/sh\nexit 0\n", true);
    writeFile(dir.filePath(QStringLiteral("api-release.json")), "{\"stage\": \"release\"}\n", false);
    writeFile(dir.filePath(QStringLiteral("api-testing.json")), "{\"stage\": \"testing\"}\n", false);
    writeFile(dir.filePath(QStringLiteral("gwdevid")), "GLNTWRK-P4RTN3I-D3VBC3X-7QK2MDH-B5HCCBD-E6F3GA3-K4L7M2N-PDQ5RAD",
              false);
}
