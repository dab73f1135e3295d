#pragma once

#include "ui/preferences/ServerDialog.h"

class QLabel;
class QLineEdit;

namespace tavrin {

// The add and edit dialogs: a one-line label over the address field (with the list's hint text)
// and the bar. The address is taken exactly as typed and checked with the list's test.
class ServerAddressDialog : public ServerDialog {
    Q_OBJECT
public:
    QLabel* Label() const { return mLabel; }
    QLineEdit* TextField() const { return mTextField; }

protected:
    ServerAddressDialog(const ServerListKind& kind, ServerListbox* target, const QString& title,
                        const QString& actionCaption, const QString& labelName, const QString& fieldName,
                        const QString& barName, QWidget* parent);

    // True when the field's text passes the list's test; otherwise shows the list's warning,
    // gives the focus back to the field and answers false.
    bool AddressPasses();

    QLineEdit* mTextField;
    QLabel* mLabel;
};

} // namespace tavrin
