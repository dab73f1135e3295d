#pragma once

#include "daemonclient/Singleton.h"
#include "daemonclient/States.h"
#include "base/SubjectInterface.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

namespace tavrin {

class DaemonHttpReply;

// Sends the daemon's commands (pause, resume, restart, shutdown, report), one request at a
// time, and writes the outcome of pause, resume and shutdown to the debug log. A request that
// ends without an answer is published as an error payload, also while the application closes.
class SystemController : public QObject, public SubjectInterface, public Singleton<SystemController> {
    Q_OBJECT
public:
    static constexpr int kTransferTimeoutMs = 30000;

    SystemController() = default;

    // The daemon pauses or resumes as a whole; the device ID is not sent.
    void RequestPause(const QString& id);
    void RequestResume(const QString& id);
    // A restart asked while another command is outstanding is sent once that one has ended; one
    // asked while a restart is outstanding is not sent again.
    void RequestRestart();
    void RequestStop();
    void GetTavrindVersion();

    // The URL of an action word; the base URL alone for a word that is not known.
    static QString GetUrl(const QString& word);

    States state() const { return mState; }
    bool restartPending() const { return mRestartPending; }
    void setTransferTimeoutMs(int ms) { mTransferTimeoutMs = ms; }

    // The log texts, looked up under "SystemController." and the constant's name.
    static QString kRequestToPauseSuccess(const QString& language = {});
    static QString kRequestToPauseFailed(const QString& language = {});
    static QString kRequestToResumeSuccess(const QString& language = {});
    static QString kRequestToResumeFailed(const QString& language = {});
    static QString kRequestToStopSuccess(const QString& language = {});
    static QString kRequestToStopFailed(const QString& language = {});
    static QString kInvalidResponseReturned(const QString& language = {});

signals:
    // The daemon answered a restart request (whatever the status).
    void RestartAnswered();

protected:
    QString SubjectName() const override { return QStringLiteral("tavrin.SystemController"); }
    bool PublishesWhileClosing() const override { return true; }

private:
    bool Send(const QByteArray& method, const QString& word);
    void OnFinished(DaemonHttpReply* reply);
    void PageReceived(int httpStatus, const QByteArray& body);
    void Error(DaemonHttpReply* reply);
    void SendPendingRestart();

    void ParsePauseRequest(int httpStatus, const QByteArray& body);
    void ParseResumeRequest(int httpStatus, const QByteArray& body);
    void ParseRestartRequest(int httpStatus, const QByteArray& body);
    void ParseStopRequest(int httpStatus, const QByteArray& body);
    static void ParsePauseOrResume(int httpStatus, const QByteArray& body, const QString& success,
                                   const QString& failed);

    States mState = States::Idle;
    QString mSentWord;
    bool mRestartPending = false;
    int mTransferTimeoutMs = kTransferTimeoutMs;
    QPointer<DaemonHttpReply> mReply;
};

} // namespace tavrin
