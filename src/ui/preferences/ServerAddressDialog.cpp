/*
 * Adds a label and a one-line address field to the shared server dialog and tests what was typed.
 * Hint, test and warning come from the ServerListKind, so the same code serves both lists.
 * AddressPasses only reports the result; closing the dialog or changing the list is left to its
 * caller.
 */
#include "ui/preferences/ServerAddressDialog.h"

#include "ui/preferences/ServerListKind.h"
#include "widgetkit/AlertBox.h"
#include "widgetkit/OKCancelButton.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tavrin {

// The label is the title plus a colon, so "Add Relay Server" becomes "Add Relay Server:".
ServerAddressDialog::ServerAddressDialog(const ServerListKind& kind, ServerListbox* target, const QString& title,
                                         const QString& actionCaption, const QString& labelName,
                                         const QString& fieldName, const QString& barName, QWidget* parent)
    : ServerDialog(kind, target, title, actionCaption, parent)
    , mTextField(new QLineEdit(this))
    , mLabel(new QLabel(title + QLatin1Char(':'), this))
{
    mBar->setObjectName(barName);
    mTextField->setObjectName(fieldName);
    mTextField->setGeometry(20, 52, 360, 22);
    mTextField->setPlaceholderText(kind.hint);
    mLabel->setObjectName(labelName);
    mLabel->setGeometry(20, 20, 360, 20);
    // Plain text keeps Qt from detecting and rendering markup in the label.
    mLabel->setTextFormat(Qt::PlainText);
    setTabOrder(mTextField, mBar->CancelButton());
    // Tab goes from the field to the cancel button and then to the action button.
    setTabOrder(mBar->CancelButton(), mBar->ActionButton());
    mTextField->setFocus(Qt::OtherFocusReason);
}

bool ServerAddressDialog::AddressPasses()
{
    if (mKind.verify(mTextField->text()))
        return true;
    AlertBox(mKind.addressRequired(QString()), AlertType::Warning);
    mTextField->setFocus(Qt::OtherFocusReason);
    return false;
}

} // namespace tavrin
