#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <memory>

class QSocketNotifier;

namespace tavrin::platform {

// The watch on what a path reaches: each step of the path's resolution as the kernel takes it,
// from the root down (a ".." goes up from the folder the names before it reach, a link's target
// among them): each folder it goes through for the name taken next in it and for its own
// move or removal, each link met on the way by its own name (a link in the middle of a chain, or
// inside another's target, re-pointed is a change), and the mount table (a mount or unmount makes
// no note in any folder). A change tells changed(), coalesced like StateWatch's: a few a second at
// most, however many come; a neighbour's churn in a folder on the path costs a read, and mounts
// elsewhere in our mount namespace, however many, a few reads of the mount table a second, which
// touch no folder: only one mounted over a folder of the path, or taken from one, tells. Nothing
// else is looked at: only this path's folders (one of them may hang on a mount that never
// answers; another's path is never walked).
//
// At rest nothing runs. Where the system gives no watch for a folder of the path (or none at
// all), or the mount table gives no notice, the path is looked at every kLookMs instead (each
// step's identity, a few lstats; the mount table only when its notice said it changed), and the
// watches are tried again, until every watch can be set; a change seen so brings one changed().
class PathWatch : public QObject {
    Q_OBJECT
public:
    explicit PathWatch(const QString& path, QObject* parent = nullptr);
    ~PathWatch() override;

    // Watches the folders the path goes through now (not those it went through before).
    void Watch();

    static constexpr int kCoalesceMs = 250;
    static constexpr int kLookMs = 2000;
    // As many links as the kernel follows in one resolution.
    static constexpr int kMostLinks = 40;

    // What the watch did so far, for its cost to be counted: each wake-up by the mount table's
    // notice, and each read of the table.
    struct Costs {
        int mountNotices = 0;
        int mountReads = 0;
    };
    const Costs& CostsSoFar() const { return mCosts; }

signals:
    void changed();
    // Why the path is looked at in place of a watch, once while it lasts; "" once it is watched.
    void noted(const QString& text);

private:
    // Gets the system's watch and the mount table's notice where they are missing.
    void Open();
    // Each step of the resolution now: the folder and the name taken next in it; and in seen,
    // what each step reaches (a swap or a mount over one shows as another device and inode).
    QList<std::pair<QByteArray, QByteArray>> Steps(QByteArray* seen) const;
    // Reads what came (and the mount table, when its notice came), and tells one change at most.
    void Settle();
    void ReadEvents();
    void ReadMounts();
    // The mounts over the folders of the path, as the mount table read last says.
    QByteArray MountsOnPath() const;

    QByteArray mPath;
    int mFd = -1;
    int mMounts = -1;
    std::unique_ptr<QSocketNotifier> mNotifier;
    std::unique_ptr<QSocketNotifier> mMountNotifier;
    // Each watched folder's watch and the names that matter in it.
    QHash<int, QSet<QByteArray>> mNames;
    // Each mount's id and where it is mounted, as the table was read last.
    QList<std::pair<QByteArray, QByteArray>> mTable;
    // The folders of the path when it was watched, and the mounts over them then.
    QSet<QByteArray> mFolders;
    QByteArray mMountsSeen;
    int mOpenError = 0;
    bool mMatters = false;
    bool mMountsChanged = false;
    QTimer mCoalesce;
    QTimer mLook;
    QByteArray mSeen;
    QString mWhy;
    Costs mCosts;
};

} // namespace tavrin::platform
