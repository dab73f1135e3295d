/*
 * Sets up the fixed-size modal frame and button bar of the server dialogs and routes the bar's
 * signals to the virtual Action and CancelAction, each run through App::RunGuarded. The kind is
 * held by reference and must outlive the dialog.
 */
#include "ui/preferences/ServerDialog.h"

#include "base/App.h"
#include "ui/preferences/ServerListbox.h"
#include "widgetkit/OKCancelButton.h"

#include <QPushButton>

namespace tavrin {

ServerDialog::ServerDialog(const ServerListKind& kind, ServerListbox* target, const QString& title,
                           const QString& actionCaption, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , mKind(kind)
    , mTarget(target)
    , mBar(new OKCancelButton(this))
{
    setWindowTitle(title);
    setModal(true);
    setFixedSize(400, 130);
    mBar->move(187, 75);
    // The caption is the bar's own until it opens, as the bar's Open handler sets it.
    connect(mBar, &OKCancelButton::Open, this, [this, actionCaption] { mBar->SetActionButtonText(actionCaption); });
    connect(mBar, &OKCancelButton::Action, this, [this] { App::RunGuarded([this] { Action(); }); });
    connect(mBar, &OKCancelButton::CancelAction, this, [this] { App::RunGuarded([this] { CancelAction(); }); });
}

ServerDialog::~ServerDialog() = default;

void ServerDialog::reject()
{
    // Clicking the button sends Escape down the same path as a mouse click, including an
    // overridden CancelAction.
    mBar->CancelButton()->click();
}

void ServerDialog::CancelAction()
{
    // Calls done() directly because reject() clicks the cancel button, which would lead back here.
    done(QDialog::Rejected);
}

} // namespace tavrin
