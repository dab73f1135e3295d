/*
 * Runs one program to its end through QProcess and returns its outcome in a CommandResult, whose
 * defaults stand for whatever was not reached.
 */
#include "platform/CommandRunner.h"

#include "platform/ChildDescriptors.h"

#include <QProcess>

namespace tavrin::platform {

CommandResult CommandRunner::Run(const QString& program, const QStringList& arguments, int timeoutMs)
{
    CommandResult result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    ChildDescriptors::Apply(process);
    process.start();
    // The time-out counts separately for the start and the run, so a call can last about twice
    // timeoutMs, plus the second after a kill.
    if (!process.waitForStarted(timeoutMs)) {
        result.errorOutput = process.errorString().toUtf8();
        return result;
    }
    result.started = true;
    // A program that reads its input meets the end of it instead of waiting.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        result.timedOut = true;
        process.kill();
        process.waitForFinished(1000);
    }
    result.output = process.readAllStandardOutput();
    result.errorOutput = process.readAllStandardError();
    if (!result.timedOut && process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    return result;
}

} // namespace tavrin::platform
