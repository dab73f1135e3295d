#include "ui/preferences/EditServerWindow.h"

#include "ui/preferences/PreferencesChanged.h"
#include "ui/preferences/ServerListKind.h"
#include "ui/preferences/ServerListbox.h"
#include "ui/widgets/AlertBox.h"
#include "ui/widgets/Extensions.h"
#include "ui/widgets/OKCancelButton.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tavrin {

EditServerWindow::EditServerWindow(const ServerListKind& kind, ServerListbox* target, QWidget* parent)
    : ServerDialog(kind, target, kind.editTitle, QStringLiteral("Save"), parent)
    , mTextField(new QLineEdit(this))
    , mLabel(new QLabel(kind.editQuestion(), this))
{
    mBar->setObjectName(kind.editBarName);
    mTextField->setObjectName(kind.editFieldName);
    mTextField->setGeometry(20, 52, 360, 22);
    mTextField->setPlaceholderText(kind.hint);
    mLabel->setObjectName(kind.editLabelName);
    mLabel->setGeometry(20, 20, 360, 20);
    mLabel->setTextFormat(Qt::PlainText);
    setTabOrder(mTextField, mBar->CancelButton());
    setTabOrder(mBar->CancelButton(), mBar->ActionButton());
    mTextField->setFocus(Qt::OtherFocusReason);
}

void EditServerWindow::SetRow(qint64 row, const QString& entry)
{
    original = entry;
    mTextField->setText(entry);
    index = row;
}

bool EditServerWindow::ChangesMade() const
{
    return mTextField->text() != original;
}

void EditServerWindow::Action()
{
    const QString address = mTextField->text();
    if (!mKind.verify(address)) {
        AlertBox(mKind.addressRequired(QString()), AlertType::Warning);
        mTextField->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (ChangesMade() && mTarget && !Extensions::RowOutOfBounds(mTarget.data(), index)) {
        mTarget->SetEntry(int(index), address);
        mTarget->FocusAndSelectOnly(int(index));
        MarkPreferencesChanged();
    }
    done(QDialog::Accepted);
}

} // namespace tavrin
