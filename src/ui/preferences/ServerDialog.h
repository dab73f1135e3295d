#pragma once

#include "ui/preferences/ServerListbox.h"

#include <QDialog>
#include <QPointer>

namespace tavrin {

class OKCancelButton;
struct ServerListKind;

// What the add, edit and delete dialogs of the server lists share: a fixed 400 x 130 modal
// window without close button, the button bar at its bottom right (Return pushes its action
// button, Escape its cancel button) and the list it changes, which is the list of the panel that
// opened it.
class ServerDialog : public QDialog {
    Q_OBJECT
public:
    ~ServerDialog() override;

    OKCancelButton* Bar() const { return mBar; }

public slots:
    // Escape answers as the cancel button.
    void reject() override;

protected:
    ServerDialog(const ServerListKind& kind, ServerListbox* target, const QString& title, const QString& actionCaption,
                 QWidget* parent);

    // The bar's action button was pushed.
    virtual void Action() = 0;
    // The bar's cancel button was pushed: closes and changes nothing.
    virtual void CancelAction();

    const ServerListKind& mKind;
    QPointer<ServerListbox> mTarget;
    OKCancelButton* mBar;
};

} // namespace tavrin
