/*
 * Takes the typed address from check to list row: a failed check returns early, otherwise the row
 * is appended and the dialog closes.
 */
#include "ui/preferences/AddServerWindow.h"

#include "ui/preferences/PreferencesChanged.h"
#include "ui/preferences/ServerListKind.h"

#include <QLineEdit>

namespace tavrin {

AddServerWindow::AddServerWindow(const ServerListKind& kind, ServerListbox* target, QWidget* parent)
    : ServerAddressDialog(kind, target, kind.addTitle, QStringLiteral("Add"), kind.addLabelName, kind.addFieldName,
                          kind.addBarName, parent)
{
}

void AddServerWindow::Action()
{
    if (!AddressPasses())
        return;
    // Without a target nothing is appended or marked as changed, yet the dialog still closes as
    // accepted.
    if (mTarget) {
        const int row = mTarget->AppendEntry(mTextField->text());
        mTarget->FocusAndSelectOnly(row);
        MarkPreferencesChanged();
    }
    done(QDialog::Accepted);
}

} // namespace tavrin
