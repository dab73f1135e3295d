/*
 * Turns each command into one HTTP request and routes its ending by the word it was sent under.
 * The request methods go through Send, which refuses while a request is outstanding. The reply's
 * finished signal leads to OnFinished, which frees the slot, then hands an answer to PageReceived
 * or a failure to Error. A refused restart is remembered in mRestartPending and sent after the
 * current request ends; the other commands are dropped when refused.
 */
#include "daemonclient/SystemController.h"

#include "base/App.h"
#include "common/ConnectionSettings.h"
#include "common/ErrorPayload.h"
#include "common/Localization.h"
#include "common/RuntimeException.h"
#include "daemonclient/DaemonHttp.h"
#include "daemonclient/DaemonHttpReply.h"
#include "daemonclient/DaemonNetwork.h"
#include "daemonclient/DaemonRun.h"
#include "daemonclient/Events.h"
#include "platform/DebugLog.h"

#include <exception>

namespace tavrin {

namespace {
void debugLog(const QString& line)
{
    platform::DebugLog::Write(line);
}

QString lookup(const char* name, const QString& defaultText, const QString& language)
{
    return Localization::Lookup(QStringLiteral("SystemController.") + QLatin1String(name), defaultText, language);
}
} // namespace

QString SystemController::kRequestToPauseSuccess(const QString& language)
{
    return lookup("kRequestToPauseSuccess", QStringLiteral("The daemon has paused."), language);
}

QString SystemController::kRequestToPauseFailed(const QString& language)
{
    // The default text ends in a space because the status text is appended to it directly, as in
    // "The daemon could not pause. HTTP Error: 404".
    return lookup("kRequestToPauseFailed", QStringLiteral("The daemon could not pause. "), language);
}

QString SystemController::kRequestToResumeSuccess(const QString& language)
{
    return lookup("kRequestToResumeSuccess", QStringLiteral("The daemon has resumed."), language);
}

QString SystemController::kRequestToResumeFailed(const QString& language)
{
    return lookup("kRequestToResumeFailed", QStringLiteral("The daemon could not resume. "), language);
}

QString SystemController::kRequestToStopSuccess(const QString& language)
{
    return lookup("kRequestToStopSuccess", QStringLiteral("The daemon is shutting down."), language);
}

QString SystemController::kRequestToStopFailed(const QString& language)
{
    return lookup("kRequestToStopFailed", QStringLiteral("The daemon could not shut down. "), language);
}

QString SystemController::kInvalidResponseReturned(const QString& language)
{
    return lookup("kInvalidResponseReturned", QStringLiteral("The daemon returned an invalid response."), language);
}

QString SystemController::GetUrl(const QString& word)
{
    // Built once, on the first call, and searched in order. "pause" gives the base followed by
    // "/rest/system/pause"; "version" and "report" share one path.
    static const QList<QPair<QString, QString>> paths = {
        {QStringLiteral("restart"), QStringLiteral("/rest/system/restart")},
        {QStringLiteral("pause"), QStringLiteral("/rest/system/pause")},
        {QStringLiteral("resume"), QStringLiteral("/rest/system/resume")},
        {QStringLiteral("shutdown"), QStringLiteral("/rest/system/shutdown")},
        {QStringLiteral("insync"), QStringLiteral("/rest/system/config/insync")},
        {QStringLiteral("version"), QStringLiteral("/rest/svc/report")},
        {QStringLiteral("report"), QStringLiteral("/rest/svc/report")},
    };
    const QString base = GetConnectionString();
    for (const auto& entry : paths) {
        if (entry.first == word)
            return base + entry.second;
    }
    return base;
}

void SystemController::RequestPause(const QString& /*id*/)
{
    // The result is ignored: a pause asked while another request is outstanding is dropped, not
    // queued.
    Send("POST", QStringLiteral("pause"));
}

void SystemController::RequestResume(const QString& /*id*/)
{
    Send("POST", QStringLiteral("resume"));
}

void SystemController::RequestRestart()
{
    // A restart carries configuration changes to the daemon: it must not be lost because a
    // menu command happened to be outstanding. One asked while a restart is out is that restart.
    if (mState == States::Outstanding && mSentWord == QLatin1String("restart"))
        return;
    // Send returns false only while a different command is outstanding, since an outstanding
    // restart has returned above. The flag then waits for OnFinished.
    if (!Send("POST", QStringLiteral("restart")))
        mRestartPending = true;
}

void SystemController::RequestStop()
{
    Send("POST", QStringLiteral("shutdown"));
}

void SystemController::GetTavrindVersion()
{
    Send("GET", QStringLiteral("version"));
}

// Returns false and changes nothing while a request is outstanding. Otherwise it takes the slot,
// records the word that PageReceived and Error will need, starts the request and returns true.
bool SystemController::Send(const QByteArray& method, const QString& word)
{
    if (mState == States::Outstanding)
        return false;
    mState = States::Outstanding;
    mSentWord = word;
    // A restart going out now also serves one that was waiting, so the flag is cleared lest
    // OnFinished send a second.
    if (word == QLatin1String("restart"))
        mRestartPending = false;

    DaemonHttpReply* reply = DaemonHttp::Send(DaemonHttp::JsonRequest(method, QUrl(GetUrl(word)), mTransferTimeoutMs), this);
    mReply = reply;
    // With this object as the connection's context, Qt drops the connection when the controller is
    // destroyed, so the lambda cannot run on a dead controller.
    connect(reply, &DaemonHttpReply::finished, this, [this, reply] { OnFinished(reply); });
    return true;
}

void SystemController::OnFinished(DaemonHttpReply* reply)
{
    // The reply is still emitting its signal and is read below, so its deletion is left to the
    // event loop.
    reply->deleteLater();
    if (mReply == reply)
        mReply = nullptr;
    // The slot is freed before the handlers run, so an observer or a slot of RestartAnswered can
    // send a new command from inside its call.
    mState = States::Idle;
    // Exceptions of these two kinds are logged here. They neither travel on into the signal's
    // caller nor keep the waiting restart below from being sent.
    try {
        // Any HTTP status counts as an answer: a 500 goes to PageReceived, and only a reply
        // without a status goes to Error.
        if (reply->hasStatus())
            PageReceived(reply->status(), reply->body());
        else
            Error(reply);
    } catch (const RuntimeException& e) {
        App::tracelog(QStringLiteral("ERROR: ") + e.Message() + QStringLiteral(" in ") + SubjectName());
    } catch (const std::exception& e) {
        App::tracelog(QStringLiteral("ERROR: ") + QString::fromUtf8(e.what()) + QStringLiteral(" in ")
                      + SubjectName());
    }
    SendPendingRestart();
}

void SystemController::SendPendingRestart()
{
    // The state is tested again because a handler may just have sent a command of its own. The
    // restart then keeps waiting until that command ends.
    if (mRestartPending && mState == States::Idle) {
        mRestartPending = false;
        Send("POST", QStringLiteral("restart"));
    }
}

void SystemController::PageReceived(int httpStatus, const QByteArray& body)
{
    const QString word = mSentWord;
    if (word == QLatin1String("pause"))
        ParsePauseRequest(httpStatus, body);
    else if (word == QLatin1String("resume"))
        ParseResumeRequest(httpStatus, body);
    else if (word == QLatin1String("restart"))
        ParseRestartRequest(httpStatus, body);
    else if (word == QLatin1String("shutdown"))
        ParseStopRequest(httpStatus, body);
}

void SystemController::Error(DaemonHttpReply* reply)
{
    // The exception is built but not thrown; it only carries the error text, code and context into
    // the payload. The word is read before the observers are notified, as one of them may send
    // another command and change it.
    const RuntimeException failure(reply->errorString(), int(reply->error()),
                                   QStringLiteral("The daemon did not answer the ") + mSentWord
                                       + QStringLiteral(" request"));
    NotifyObservers(ParseRuntimeException(failure, QStringLiteral("tavrin.SystemController")));
}

// Status 200 logs the success text, 500 logs the failure text with the daemon's own explanation
// from the body, and any other status logs the failure text with its number.
void SystemController::ParsePauseOrResume(int httpStatus, const QByteArray& body, const QString& success,
                                          const QString& failed)
{
    if (httpStatus == 200) {
        debugLog(success);
    } else if (httpStatus == 500) {
        QString text;
        if (!DaemonNetwork::DecodeUtf8(body, text)) {
            debugLog(kInvalidResponseReturned());
            debugLog(QStringLiteral("The answer is not valid UTF-8 text (1)"));
            // A body that cannot be decoded adds nothing to the failure line, which is still
            // written.
            text.clear();
        }
        debugLog(failed + QStringLiteral(" ") + text);
    } else {
        debugLog(failed + QStringLiteral("HTTP Error: ") + QString::number(httpStatus));
    }
}

void SystemController::ParsePauseRequest(int httpStatus, const QByteArray& body)
{
    ParsePauseOrResume(httpStatus, body, kRequestToPauseSuccess(), kRequestToPauseFailed());
}

void SystemController::ParseResumeRequest(int httpStatus, const QByteArray& body)
{
    ParsePauseOrResume(httpStatus, body, kRequestToResumeSuccess(), kRequestToResumeFailed());
}

void SystemController::ParseRestartRequest(int /*httpStatus*/, const QByteArray& /*body*/)
{
    // Whatever the status, the restarted daemon numbers its events anew.
    Events::GetInstance()->setLastID(0);
    DaemonRun::GetInstance()->RestartRequested();
    // Emitted last, so directly connected slots find the event ID already reset and DaemonRun
    // already told.
    emit RestartAnswered();
}

// Unlike pause and resume, a 500 has no special case and the body is not read: with the default
// text it logs "The daemon could not shut down. HTTP Error: 500".
void SystemController::ParseStopRequest(int httpStatus, const QByteArray& /*body*/)
{
    if (httpStatus == 200)
        debugLog(kRequestToStopSuccess());
    else
        debugLog(kRequestToStopFailed() + QStringLiteral("HTTP Error: ") + QString::number(httpStatus));
}

} // namespace tavrin
