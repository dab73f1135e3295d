#pragma once

#include "base/SubjectInterface.h"

#include <QObject>
#include <QString>

namespace tavrin {

class DaemonHttpReply;

class RuntimeException;

// Asks the daemon, after an accepted configuration post, whether the running daemon took the new
// configuration over: "configInSync" true has the configuration fetched again, false has the
// daemon restarted. A request that gets no answer is published as an error payload; the
// configuration client, its only observer, decides whether to ask again.
class ConfigurationSync : public QObject, public SubjectInterface {
    Q_OBJECT
public:
    static ConfigurationSync* GetInstance();
    // Tests only.
    static void ResetForTests();

    void RequestInsync();
    QString GetUrl();

    int state = 0;

    // Localised debug-log texts.
    static QString kInvalidResponseReturned(const QString& language = {});
    static QString kRequestForInsyncFailed(const QString& language = {});

    static constexpr int kTransferTimeoutMs = 15000;

protected:
    QString SubjectName() const override { return QStringLiteral("tavrin.ConfigurationSync"); }

private:
    ConfigurationSync() = default;

    void Finished(DaemonHttpReply* reply);
    void ParseInSyncRequest(int status, const QByteArray& body);
    void Error(const RuntimeException& failure);
    void RequestRestart();

    static ConfigurationSync* mConfigurationSync;
};

} // namespace tavrin
