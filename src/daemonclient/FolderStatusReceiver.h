#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

namespace tavrin {

// What the forced folder status queue hands its answers to (the main window's folder list).
// Held weakly through the alive token: a receiver that is gone gets nothing.
class FolderStatusReceiver {
public:
    FolderStatusReceiver() : mAlive(std::make_shared<char>(0)) {}
    virtual ~FolderStatusReceiver() = default;

    // The daemon's database status of one folder.
    virtual void HandleForcedStatusUpdate(const QString& folderID, const QVariantMap& status) = 0;

    std::weak_ptr<void> AliveToken() const { return mAlive; }

private:
    std::shared_ptr<void> mAlive;
};

} // namespace tavrin
