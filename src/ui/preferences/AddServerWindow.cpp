#include "ui/preferences/AddServerWindow.h"

#include "ui/preferences/PreferencesChanged.h"
#include "ui/preferences/ServerListKind.h"
#include "ui/preferences/ServerListbox.h"
#include "ui/widgets/AlertBox.h"
#include "ui/widgets/OKCancelButton.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tavrin {

AddServerWindow::AddServerWindow(const ServerListKind& kind, ServerListbox* target, QWidget* parent)
    : ServerDialog(kind, target, kind.addTitle, QStringLiteral("Add"), parent)
    , mTextField(new QLineEdit(this))
    , mLabel(new QLabel(kind.addQuestion(), this))
{
    mBar->setObjectName(kind.addBarName);
    mTextField->setObjectName(kind.addFieldName);
    mTextField->setGeometry(20, 52, 360, 22);
    mTextField->setPlaceholderText(kind.hint);
    mLabel->setObjectName(kind.addLabelName);
    mLabel->setGeometry(20, 20, 360, 20);
    mLabel->setTextFormat(Qt::PlainText);
    setTabOrder(mTextField, mBar->CancelButton());
    setTabOrder(mBar->CancelButton(), mBar->ActionButton());
    mTextField->setFocus(Qt::OtherFocusReason);
}

void AddServerWindow::Action()
{
    const QString address = mTextField->text();
    if (!mKind.verify(address)) {
        AlertBox(mKind.addressRequired(QString()), AlertType::Warning);
        mTextField->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (mTarget) {
        const int row = mTarget->AppendEntry(address);
        mTarget->FocusAndSelectOnly(row);
        MarkPreferencesChanged();
    }
    done(QDialog::Accepted);
}

} // namespace tavrin
