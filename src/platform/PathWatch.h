#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class QSocketNotifier;

namespace tavrin::platform {

// The watch on what a path reaches: each folder the path goes through from the root down, as
// given and with its links resolved, for the name the path takes next in it and for its own move
// or removal, and the mount table (a mount or unmount makes no note in any folder). A change
// tells changed(), coalesced like StateWatch's: a few a second at most, however many come; a
// neighbour's churn in a folder on the path costs a read, and a mount elsewhere in our mount
// namespace a read of the mount table, which touches no folder: only one mounted over a folder of
// the path, or taken from one, tells. Nothing else is looked at: only this path's folders (one of
// them may hang on a mount that never answers; another's path is never walked).
//
// At rest nothing runs. Where the system gives no watch for a folder of the path, or the mount
// table gives no notice, the path is looked at every kLookMs instead (each folder's identity, a
// few stats), until every watch can be set; a change seen so brings changed().
class PathWatch : public QObject {
    Q_OBJECT
public:
    explicit PathWatch(const QString& path, QObject* parent = nullptr);
    ~PathWatch() override;

    // Watches the folders the path goes through now (not those it went through before).
    void Watch();

    static constexpr int kCoalesceMs = 250;
    static constexpr int kLookMs = 2000;

signals:
    void changed();
    // Why the path is looked at in place of a watch, once while it lasts; "" once it is watched.
    void noted(const QString& text);

private:
    // Each folder on the path and the name the path takes next in it.
    QList<std::pair<QByteArray, QByteArray>> Steps() const;
    void ReadEvents();
    // The mounts over the folders of the path, as the mount table says.
    QByteArray MountsOnPath() const;
    void Look();
    QByteArray Seen() const;

    QByteArray mPath;
    int mFd = -1;
    int mMounts = -1;
    std::unique_ptr<QSocketNotifier> mNotifier;
    std::unique_ptr<QSocketNotifier> mMountNotifier;
    // Each watched folder's watch and the names that matter in it.
    QHash<int, QList<QByteArray>> mNames;
    // The folders of the path when it was watched, and the mounts over them then.
    QList<QByteArray> mFolders;
    QByteArray mMountsSeen;
    int mOpenError = 0;
    bool mMatters = false;
    bool mMountsChanged = false;
    QTimer mCoalesce;
    QTimer mLook;
    QByteArray mSeen;
    QString mWhy;
};

} // namespace tavrin::platform
