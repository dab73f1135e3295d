#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace tavrin::platform {

// The watch on a folder where a program of ours keeps names of its own (the keeper's state folder:
// its record and its lock; the row's base: the instance's claims and socket) and on the folder
// that holds it. It tells of a change that can matter to the program: to the folder itself,
// to its name in its parent, or to one of the names kept in it. Changes to other names (another
// program's files beside ours, the keeper's own new files, made and removed again while a write
// fails) bring no changed(). (The rename that ends a write of the keeper's own brings one look,
// which finds the record right: the system merges a rename made just after it into the same
// note, so it cannot be told apart.) Changes are coalesced: the first arms a short wait, nothing
// is read meanwhile, and at its end all that came is read at once and brings one changed() at
// most: a few looks a second however many changes, and a neighbour's churn costs a few reads a
// second.
//
// The watch is a shortcut, never the only way to notice. While it cannot be set whole (the
// system gives no watch: the user's instances all taken, say; or a folder is missing, moved away
// or cannot be read), the folders and names are looked at every kLookMs instead, a few stats
// each time, and a change among them brings changed(); each look also tries to set the watch
// again, on the folders now at those paths, and once it is set one changed() makes up for what
// the looks may have missed. While the watch is whole nothing of this runs. Why the system gave
// none is told (noted()), and that it is watched again once both watches are set and the looks
// stopped (not while one folder is still missing); the program's log decides how often to say it.
class StateWatch : public QObject {
    Q_OBJECT
public:
    // folder: the folder watched; names: the names kept in it.
    StateWatch(const QString& folder, const QList<QByteArray>& names, QObject* parent = nullptr);
    ~StateWatch() override;

    // Watches the folder and its parent where they are folders, the folders at their names now
    // (not one a name named before); a link at a name is not followed. What cannot be watched is
    // looked at instead, until it can.
    void Watch();
    // No more looks (the program stops).
    void Stop();

    // The wait over which changes are coalesced.
    static constexpr int kCoalesceMs = 250;
    // The pace of the looks while the watch cannot be set.
    static constexpr int kLookMs = 1000;

    // Reads every note waiting on the inotify descriptor fd and hands each to matters (its
    // watch, its mask and its name, "" for the folder itself); whether any mattered.
    static bool ReadEach(int fd, const std::function<bool(int wd, quint32 mask, const QByteArray& name)>& matters);

signals:
    void changed();
    // Why the watch cannot be set, as a line for the program's log, once while it lasts; "" once
    // it is set whole again (both watches, not while one folder is still missing).
    void noted(const QString& text);

private:
    // Reads what came; whether any of it matters.
    bool ReadEvents();
    bool Matters(int wd, quint32 mask, const QByteArray& name);
    // Opens the system's watch when there is none yet.
    void Open();
    // The look that stands in for the watch.
    void Look();
    // What the parent, the folder and the names kept there show now (each one's identity,
    // mode, size and times, or why it cannot be seen).
    QByteArray Seen() const;
    // Why the watch cannot be set, noted once while it lasts; "" when it is set whole.
    void NoteWhy(const QString& why);

    QString mFolder;
    QString mParent;
    QByteArray mFolderName;
    QList<QByteArray> mNames;
    int mFd = -1;
    int mFolderWd = -1;
    int mParentWd = -1;
    std::unique_ptr<QSocketNotifier> mNotifier;
    QTimer mCoalesce;
    QTimer mLook;
    QByteArray mSeen;
    QString mWhy;
};

} // namespace tavrin::platform
