#pragma once

#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace tavrin {

class FieldCheck;

// The Advanced settings panel: the address and port of the daemon's own REST listener, its TLS
// switch and the daemon's debug logging, under a warning to leave them alone. The address is
// checked whole when its field loses the focus: empty, a bracketed IPv6 address (it starts with
// "[") or an IPv4 address; the port is a whole number from 1 to 65535.
class AdvancedContainerControl : public QWidget {
    Q_OBJECT
public:
    explicit AdvancedContainerControl(QWidget* parent = nullptr);

    QGroupBox* const ListenSettingsGroupBox;
    QLineEdit* const ListenAddressField;
    QLabel* const ListenAddressLabel;
    QCheckBox* const UseTLSCheckBox;
    QLineEdit* const ListenPortField;
    QLabel* const ListenPortLabel;
    QGroupBox* const DebuggingGroupBox;
    QCheckBox* const DebuggingCheckBox;
    QGroupBox* const WarningGroupBox;
    QLabel* const WarningLabel;
    QLabel* const WarningCanvas;

    // The address field's text, ":" and the port field's text, both as they stand.
    QString listenAddress() const;

    // Runs the field checks again (address, then port); false after the first failure's warning.
    bool RunChecks();

    static QString kAdvancedSettingsWarningLS();
    static QString kListenAddressRequiresIPv4LS();
    static QString kListenAddressRequiresIPv6LS();
    static QString kListenPortRequiresValidRangeLS();

private:
    FieldCheck* mAddressCheck;
    FieldCheck* mPortCheck;
};

} // namespace tavrin
