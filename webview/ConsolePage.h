#pragma once

#include <QWebEnginePage>

// A page of the helper whose console lines go to the web engine's logging category, never to the
// terminal of their own accord: a page's warnings and errors (and the engine's notes about the
// page, which come the same way) as information, its other lines as debug detail. Without this
// the engine files them under "js", shown by default.
class ConsolePage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit ConsolePage(QWebEngineProfile* profile, QObject* parent = nullptr);

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;
};
