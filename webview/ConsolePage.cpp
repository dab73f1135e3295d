/*
 * Sends a web page's console lines to webEngineLog, with the level chosen from the line's severity
 * and its source and line number added at the end.
 */
#include "ConsolePage.h"

#include "WebEngineLog.h"

ConsolePage::ConsolePage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

void ConsolePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                           int lineNumber, const QString& sourceID)
{
    // A page given as a data address would be named whole.
    const QString source = sourceID.startsWith(QLatin1String("data:")) ? QStringLiteral("data:") : sourceID;
    const QString where = source.isEmpty() ? QString() : QStringLiteral(" (%1:%2)").arg(source).arg(lineNumber);
    switch (level) {
    case InfoMessageLevel:
        qCDebug(webEngineLog).noquote() << QStringLiteral("page console:") << message + where;
        break;
    case WarningMessageLevel:
        qCInfo(webEngineLog).noquote() << QStringLiteral("page console warning:") << message + where;
        break;
    case ErrorMessageLevel:
        qCInfo(webEngineLog).noquote() << QStringLiteral("page console error:") << message + where;
        break;
    }
}
