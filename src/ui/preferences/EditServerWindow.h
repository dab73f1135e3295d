#pragma once

#include "ui/preferences/ServerAddressDialog.h"

namespace tavrin {

// Changes one entry of a server list in place. "Save" checks the text first, also when it was
// not changed, so an entry the list's test refuses can only be left with "Cancel". A changed
// text replaces the row's entry and both tips, selects the row alone and marks the preferences
// as changed; an unchanged one closes and leaves list, selection and mark alone.
class EditServerWindow : public ServerAddressDialog {
    Q_OBJECT
public:
    // The row edited and its entry when the dialog opened.
    qint64 index = 0;
    QString original;

    // Puts the row's entry into the dialog: original, the field's text and the index.
    void SetRow(qint64 row, const QString& entry);
    // The field's text differs from the original (letter case counts).
    bool ChangesMade() const;

protected:
    EditServerWindow(const ServerListKind& kind, ServerListbox* target, QWidget* parent);

    void Action() override;
};

} // namespace tavrin
