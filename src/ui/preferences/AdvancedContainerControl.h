// placeholder
#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;

namespace tavrin {

// Stand-in for the Advanced settings panel until the real one lands: only the fields the
// preferences window reads and writes.
class AdvancedContainerControl : public QWidget {
    Q_OBJECT
public:
    explicit AdvancedContainerControl(QWidget* parent = nullptr);
    bool RunChecks();

    // The address field's text, ":", the port field's text.
    QString listenAddress() const;

    QLineEdit* ListenAddressField = nullptr;
    QLineEdit* ListenPortField = nullptr;
    QCheckBox* UseTLSCheckBox = nullptr;
    QCheckBox* DebuggingCheckBox = nullptr;
};

} // namespace tavrin
