#pragma once

#include "daemonclient/Poller.h"

#include <memory>

namespace tavrin {

class FolderDBWindow;

// The frame of a folder status window's two database pollers: each window makes its own pair,
// each serves that one window, reads the window's folder ID at every check and hands every answer
// that is a figure (a 200 answer whose body is a JSON object) straight to the window. Any other
// answer is no figure and reaches the window not at all, so it keeps what it shows. They publish
// nothing.
class FolderDBSocket : public Poller {
    Q_OBJECT
public:
    // The window served; set by the window right after it makes the socket.
    void SetWindow(FolderDBWindow* window);
    FolderDBWindow* Window() const;

protected:
    FolderDBSocket() = default;

    // Hands one figure to the window (which is there).
    virtual void Deliver(FolderDBWindow& window, const QVariantMap& answer) = 0;
    void Event_PageReceived(int httpStatus, const QByteArray& body) override;

private:
    FolderDBWindow* mWindow = nullptr;
    std::weak_ptr<void> mWindowAlive;
};

} // namespace tavrin
