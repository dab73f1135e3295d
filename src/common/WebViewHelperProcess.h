#pragma once

#include "common/WebViewMessages.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QProcess;

namespace tavrin {

// The application's end of one web-view helper program (tavrin-webview): every web page the
// application shows runs there, so the application itself never loads the web engine. The helper
// is started on the first message, gets messages on its standard input and answers on its
// standard output. It ends when it is stopped, when its window is closed, and by itself when the
// application ends in any way (its input reaches its end).
class WebViewHelperProcess : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kProgramName = "tavrin-webview";
    // How long a stopped helper may take to close its window before it is killed.
    static constexpr int kStopGraceMs = 5000;

    // mode: what the helper shows, "sign-in" or "release-notes".
    explicit WebViewHelperProcess(const QString& mode, QObject* parent = nullptr);
    ~WebViewHelperProcess() override;

    // The helper program: beside the application's binary (in the bundle on macOS).
    static QString Program();
    // Tests only: the helper program to run (empty: the one beside the binary).
    static void SetProgramForTests(const QString& program);

    // Starts the helper unless it runs. Throws RuntimeException when the program is missing.
    void start();
    bool isRunning() const;
    // Sends one message; starts the helper first when it does not run.
    void send(const QJsonObject& message);
    // Asks the helper to end and lets it go; nothing it says afterwards is reported.
    void stop();
    // The helper's process ID while it runs (0 otherwise).
    qint64 processID() const;

signals:
    void message(const QJsonObject& message);
    // The helper ended without being stopped: closed by its user, failed or killed. The text
    // says how, for the trace.
    void ended(const QString& how);

private:
    void onReadyRead();
    void onFinished(int exitCode, int exitStatus);
    void onFailed();

    QString mMode;
    QPointer<QProcess> mProcess;
    WebViewMessages::LineReader mReader;
    bool mEndReported = false;
};

} // namespace tavrin
