#include "support/TraceReader.h"

#include "base/App.h"
#include "base/TraceLog.h"

#include <QFile>
#include <QRegularExpression>

void TraceReader::Start()
{
    tavrin::TraceLog::ResetForTests();
    App::initTraceLog();
    App::tracingOn = true;
}

QStringList TraceReader::Texts()
{
    tavrin::TraceLog::Flush();
    QFile file(tavrin::TraceLog::FilePath());
    // What the file holds, then what waits while the profile is one a start would refuse (a user
    // namespace of a test's own that does not map the owner of /, as a plain user's runs are).
    const QByteArray held = (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray()) + tavrin::TraceLog::WaitingForTests();
    if (held.isEmpty())
        return {};
    // A line that does not start with a time stamp and a TAB continues the text before it.
    static const QRegularExpression stamp(QStringLiteral("^[^\\t]*\\d[^\\t]*\\t"));
    QStringList texts;
    const QStringList lines = QString::fromUtf8(held).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (i == lines.size() - 1 && line.isEmpty())
            break;
        const QRegularExpressionMatch match = stamp.match(line);
        if (match.hasMatch() || texts.isEmpty())
            texts.append(line.mid(match.capturedLength()));
        else
            texts.last() += QLatin1Char('\n') + line;
    }
    return texts;
}
