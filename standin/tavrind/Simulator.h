#pragma once

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

class DaemonModel;

// Makes the stand-in look busy for the demo: a remote device asks to connect and, once it is
// configured, connects; shared folders receive files with progress events; byte counters grow;
// now and then the remote device offers a folder. A paused folder pulls nothing and is reported
// paused until it resumes.
class Simulator : public QObject {
    Q_OBJECT
public:
    explicit Simulator(DaemonModel& model, QObject* parent = nullptr);

    void start();
    void stop();
    QString peerID() const { return mPeerID; }

private:
    struct Transfer {
        QString folder;
        QString file;
        qint64 size = 0;
        qint64 done = 0;
    };

    void tick();
    // A paused folder's pulls end where they stand and are taken up again when it resumes.
    void pauseChanged(const QString& folder, bool paused);
    void reportSettled();
    void offerDevice();
    void offerFolder();
    void startRound(const QString& folder);
    void advance();
    void updateSections(const QString& folder);
    bool pendingRejected(const QString& type) const;

    DaemonModel& mModel;
    QTimer mTimer;
    QString mPeerID;
    qint64 mTicks = 0;
    qint64 mConnectedAt = 0;
    // Folders that have had their first round since the start.
    QSet<QString> mSynced;
    int mOffered = 0;
    QList<Transfer> mTransfers;
    // Pulls of paused folders, as far as they got.
    QList<Transfer> mHeld;
    // Paused folders whose summary is sent again at that step.
    QMap<QString, qint64> mReportAt;
};
