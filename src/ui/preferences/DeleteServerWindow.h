#pragma once

#include "ui/preferences/ServerDialog.h"

class QLabel;

namespace tavrin {

// Asks whether to delete one entry of a server list: the stop sign and the question (the list's
// "Delete ... Server:", a line end, the entry as it is and "?"). "Delete" removes exactly that
// row and marks the preferences as changed; it selects nothing.
class DeleteServerWindow : public ServerDialog {
    Q_OBJECT
public:
    // The row to delete and its entry as the list showed it.
    const qint64 index;
    const QString original;

    QLabel* DeleteLabel() const { return mDeleteLabel; }
    QLabel* StatusCanvas() const { return mStatusCanvas; }

    // Puts the stop sign of the present appearance on the canvas.
    void SetIcon();

protected:
    DeleteServerWindow(const ServerListKind& kind, ServerListbox* target, qint64 row, const QString& entry,
                       QWidget* parent);

    void Action() override;
    void showEvent(QShowEvent* event) override;

private:
    QLabel* mDeleteLabel;
    QLabel* mStatusCanvas;
    bool mOpened = false;
};

} // namespace tavrin
