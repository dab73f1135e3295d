#include "common/WebViewHelperProcess.h"

#include "common/RuntimeException.h"
#include "platform/ChildDescriptors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace tavrin {

namespace {

QString& programForTests()
{
    static QString program;
    return program;
}

// The helper's process object. It may go while the helper still runs: its holder stopped it and
// the application ends before the helper has closed its window (Ctrl-C at the sign-in window).
// It then asks the helper to end (its input ends), waits for it a bounded while and kills it
// otherwise, so the helper never outlives its process object unseen.
class HelperProcess : public QProcess {
public:
    using QProcess::QProcess;
    ~HelperProcess() override
    {
        if (state() == QProcess::NotRunning)
            return;
        // Its holder hears nothing more of it.
        disconnect();
        closeWriteChannel();
        if (waitForFinished(WebViewHelperProcess::kStopGraceMs))
            return;
        kill();
        waitForFinished(WebViewHelperProcess::kStopGraceMs);
    }
};

} // namespace

WebViewHelperProcess::WebViewHelperProcess(const QString& mode, QObject* parent) : QObject(parent), mMode(mode) {}

WebViewHelperProcess::~WebViewHelperProcess()
{
    stop();
}

QString WebViewHelperProcess::Program()
{
    if (!programForTests().isEmpty())
        return programForTests();
    return QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(kProgramName));
}

void WebViewHelperProcess::SetProgramForTests(const QString& program)
{
    programForTests() = program;
}

bool WebViewHelperProcess::isRunning() const
{
    return mProcess && mProcess->state() != QProcess::NotRunning;
}

qint64 WebViewHelperProcess::processID() const
{
    return mProcess ? mProcess->processId() : 0;
}

void WebViewHelperProcess::start()
{
    if (isRunning())
        return;
    const QString program = Program();
    if (!QFileInfo(program).isExecutable())
        throw RuntimeException(QStringLiteral("The web view program is missing: ") + program);
    if (mProcess)
        mProcess->deleteLater();
    mReader = WebViewMessages::LineReader();
    mEndReported = false;
    auto* process = new HelperProcess(this);
    mProcess = process;
    process->setProgram(program);
    // The helper checks that the process that started it is still there, so it cannot outlive us.
    process->setArguments({QStringLiteral("--mode"), mMode, QStringLiteral("--parent"),
                           QString::number(QCoreApplication::applicationPid())});
    // Its own errors go where ours go; only its messages come through the pipe.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
        if (process == mProcess)
            onReadyRead();
    });
    connect(process, &QProcess::finished, this, [this, process](int exitCode, QProcess::ExitStatus status) {
        if (process == mProcess)
            onFinished(exitCode, int(status));
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (process == mProcess && error == QProcess::FailedToStart)
            onFailed();
    });
    platform::ChildDescriptors::Apply(*process);
    process->start(QIODevice::ReadWrite);
}

void WebViewHelperProcess::send(const QJsonObject& message)
{
    start();
    if (mProcess)
        mProcess->write(WebViewMessages::Encode(message));
}

void WebViewHelperProcess::stop()
{
    QProcess* process = mProcess;
    mProcess = nullptr;
    if (!process)
        return;
    disconnect(process, nullptr, this, nullptr);
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    // The helper closes its window when its input ends; one that does not is killed. The process
    // object outlives us until then, so closing a window never waits for the helper.
    // Ending the application ends a helper still closing: the process object goes with it, and
    // waits for the helper's end as it goes.
    process->setParent(QCoreApplication::instance());
    process->write(WebViewMessages::Encode(QJsonObject{{QStringLiteral("type"), QStringLiteral("close")}}));
    process->closeWriteChannel();
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QTimer::singleShot(kStopGraceMs, process, [process] {
        process->kill();
    });
}

void WebViewHelperProcess::onReadyRead()
{
    // A handler may stop this helper: read what came, then hand it on.
    const QList<QJsonObject> messages = mReader.feed(mProcess->readAllStandardOutput());
    const QPointer<QProcess> process = mProcess;
    for (const QJsonObject& m : messages) {
        if (!process || process != mProcess)
            return;
        emit message(m);
    }
}

void WebViewHelperProcess::onFinished(int exitCode, int exitStatus)
{
    if (mProcess && mProcess->bytesAvailable() > 0)
        onReadyRead();
    if (mEndReported)
        return;
    mEndReported = true;
    const QString how = exitStatus == QProcess::CrashExit
                            ? QStringLiteral("the web view program crashed")
                            : QStringLiteral("the web view program ended with code ") + QString::number(exitCode);
    emit ended(how);
}

void WebViewHelperProcess::onFailed()
{
    if (mEndReported)
        return;
    mEndReported = true;
    emit ended(QStringLiteral("the web view program could not be started: ")
               + (mProcess ? mProcess->errorString() : QString()));
}

} // namespace tavrin
