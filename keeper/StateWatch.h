#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class QSocketNotifier;

namespace tavrin::keeper {

// The watch on the keeper's state folder and the folder that holds it. It tells of a change that
// can matter to the keeper: to the folder itself, to its name in its parent, or to one of the
// names the keeper keeps in it (its record and its lock). Changes to other names (another
// program's files beside ours, the keeper's own new files, made and removed again while a write
// fails) bring no changed(). (The rename that ends a write of the keeper's own brings one look,
// which finds the record right: the system merges a rename made just after it into the same
// note, so it cannot be told apart.) Changes are coalesced: the first arms a short wait, nothing
// is read meanwhile, and at its end all that came is read at once and brings one changed() at
// most: a few looks a second however many changes, and a neighbour's churn costs a few reads a
// second.
class StateWatch : public QObject {
    Q_OBJECT
public:
    // folder: the state folder; names: the names the keeper keeps in it.
    StateWatch(const QString& folder, const QList<QByteArray>& names, QObject* parent = nullptr);
    ~StateWatch() override;

    // Watches the folder and its parent where they are folders, the folders at their names now
    // (not one a name named before); a link at a name is not followed.
    void Watch();

    // The wait over which changes are coalesced.
    static constexpr int kCoalesceMs = 250;

signals:
    void changed();

private:
    // Reads what came; whether any of it matters.
    bool ReadEvents();
    bool Matters(int wd, quint32 mask, const QByteArray& name);

    QString mFolder;
    QString mParent;
    QByteArray mFolderName;
    QList<QByteArray> mNames;
    int mFd = -1;
    int mFolderWd = -1;
    int mParentWd = -1;
    std::unique_ptr<QSocketNotifier> mNotifier;
    QTimer mCoalesce;
};

} // namespace tavrin::keeper
