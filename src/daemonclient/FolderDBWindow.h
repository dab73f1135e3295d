#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

namespace tavrin {

// What a folder's database pollers need of the window they serve (the folder status window):
// its folder, its in-sync flag, and where the answers go. The pollers hold it weakly through the
// alive token, so a window that is gone receives nothing.
class FolderDBWindow {
public:
    FolderDBWindow() : mAlive(std::make_shared<char>(0)) {}
    virtual ~FolderDBWindow() = default;

    // The folder the pollers ask about, read afresh at every check.
    virtual QString PolledFolderID() const = 0;
    // While true the needed-files poller sends nothing.
    virtual bool FolderIsSynced() const = 0;
    // A database status answer: a 200 answer whose body is a JSON object.
    virtual void UpdateStateNumbers(const QVariantMap& status) = 0;
    // A needed-files page: a 200 answer whose body is a JSON object.
    virtual void HandleDBNeedUpdate(const QVariantMap& page) = 0;

    std::weak_ptr<void> AliveToken() const { return mAlive; }

private:
    std::shared_ptr<void> mAlive;
};

} // namespace tavrin
