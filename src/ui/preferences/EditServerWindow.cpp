/*
 * Edits one server entry in place. SetRow has to run before the dialog is shown, because Action
 * uses the stored row and ChangesMade compares the field with the stored text.
 */
#include "ui/preferences/EditServerWindow.h"

#include "ui/preferences/PreferencesChanged.h"
#include "ui/preferences/ServerListKind.h"
#include "ui/widgets/Extensions.h"

#include <QLineEdit>

namespace tavrin {

EditServerWindow::EditServerWindow(const ServerListKind& kind, ServerListbox* target, QWidget* parent)
    : ServerAddressDialog(kind, target, kind.editTitle, QStringLiteral("Save"), kind.editLabelName,
                          kind.editFieldName, kind.editBarName, parent)
{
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
    if (!AddressPasses())
        return;
    // The bounds test comes before the row is narrowed to int; if the row has gone, the dialog
    // closes without writing.
    if (ChangesMade() && mTarget && !Extensions::RowOutOfBounds(mTarget.data(), index)) {
        mTarget->SetEntry(int(index), mTextField->text());
        mTarget->FocusAndSelectOnly(int(index));
        MarkPreferencesChanged();
    }
    done(QDialog::Accepted);
}

} // namespace tavrin
