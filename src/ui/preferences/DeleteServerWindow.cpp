/*
 * Builds the confirmation box for removing one server entry and carries out the removal. The row
 * and its text are fixed at construction; the text only words the question, while the row number
 * alone decides what Action removes. The picture waits for the first show.
 */
#include "ui/preferences/DeleteServerWindow.h"

#include "base/App.h"
#include "widgetkit/Pictures.h"
#include "common/LocalizedConstants.h"
#include "platform/OutsideText.h"
#include "ui/preferences/PreferencesChanged.h"
#include "ui/preferences/ServerListKind.h"
#include "ui/preferences/ServerListbox.h"
#include "ui/widgets/Extensions.h"
#include "widgetkit/OKCancelButton.h"

#include <QLabel>
#include <QPushButton>

namespace tavrin {

DeleteServerWindow::DeleteServerWindow(const ServerListKind& kind, ServerListbox* target, qint64 row,
                                       const QString& entry, QWidget* parent)
    : ServerDialog(kind, target, kind.deleteTitle, QStringLiteral("Delete"), parent)
    , index(row)
    , original(entry)
    , mDeleteLabel(new QLabel(this))
    , mStatusCanvas(new QLabel(this))
{
    mBar->setObjectName(QStringLiteral("DeleteButton"));
    mDeleteLabel->setObjectName(QStringLiteral("DeleteLabel"));
    mDeleteLabel->setGeometry(96, 20, 284, 53);
    mDeleteLabel->setTextFormat(Qt::PlainText);
    mDeleteLabel->setWordWrap(true);
    mDeleteLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The entry goes through OutsideText before it joins the question, and the label is plain
    // text, so markup in an entry is shown literally.
    mDeleteLabel->setText(kind.deleteTitle + QLatin1Char(':') + CR() + OutsideText::OnItsOwn(original) + QLatin1Char('?'));
    mStatusCanvas->setObjectName(QStringLiteral("StatusCanvas"));
    mStatusCanvas->setGeometry(20, 20, 64, 64);
    mStatusCanvas->setFocusPolicy(Qt::NoFocus);
    mStatusCanvas->setAttribute(Qt::WA_TranslucentBackground);
    setTabOrder(mBar->CancelButton(), mBar->ActionButton());
}

void DeleteServerWindow::SetIcon()
{
    mStatusCanvas->setPixmap(App::InDarkMode ? stop64lt() : stop64dk());
}

void DeleteServerWindow::Action()
{
    // The list may have gone or shrunk since the dialog was built; then nothing is removed or
    // marked, yet the dialog still closes as accepted.
    if (mTarget && !Extensions::RowOutOfBounds(mTarget.data(), index)) {
        mTarget->RemoveRow(int(index));
        MarkPreferencesChanged();
    }
    done(QDialog::Accepted);
}

void DeleteServerWindow::showEvent(QShowEvent* event)
{
    ServerDialog::showEvent(event);
    // A later show of the same dialog keeps the picture already set.
    if (!mOpened) {
        mOpened = true;
        SetIcon();
    }
}

} // namespace tavrin
