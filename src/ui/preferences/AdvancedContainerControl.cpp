/*
 * Lays out a fixed-size panel of three group boxes and checks the listener's address and port. The
 * constructor positions the boxes first and then their children, whose positions are worked out
 * from the boxes. It then ties one check to each of the two text fields. RunChecks repeats both
 * checks on demand, while listenAddress joins the field texts without checking them, so a caller
 * that needs a valid address runs the checks first.
 */
#include "ui/preferences/AdvancedContainerControl.h"

#include "base/App.h"
#include "widgetkit/Pictures.h"
#include "common/Localization.h"
#include "common/LocalizedConstants.h"
#include "ui/preferences/FieldCheck.h"
#include "ui/preferences/PreferenceChecks.h"
#include "ui/widgets/FitInParent.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace tavrin {

namespace {
// Children of a group box are placed in the panel's coordinates.
void Place(QWidget* control, const QString& name, int left, int top, int width, int height)
{
    control->setObjectName(name);
    // The parent's position is read once, here, so a group box must have its geometry before its
    // children are placed; moving the setGeometry call below them would shift them. For example,
    // the address field asked for at (132, 171) inside the box at (0, 135) lands at (132, 36)
    // within that box.
    const QPoint origin = control->parentWidget()->pos();
    control->setGeometry(left - origin.x(), top - origin.y(), width, height);
}
} // namespace

// Members are initialised in the order the header declares them, and each child takes its group
// box as parent, so every box must stay declared ahead of its children.
AdvancedContainerControl::AdvancedContainerControl(QWidget* parent)
    : QWidget(parent)
    , ListenSettingsGroupBox(new QGroupBox(QStringLiteral("Listener Settings"), this))
    , ListenAddressField(new QLineEdit(QStringLiteral("127.0.0.1"), ListenSettingsGroupBox))
    , ListenAddressLabel(new QLabel(QStringLiteral("Listen Address"), ListenSettingsGroupBox))
    , UseTLSCheckBox(new QCheckBox(QStringLiteral(" Use TLS"), ListenSettingsGroupBox))
    , ListenPortField(new QLineEdit(QStringLiteral("8443"), ListenSettingsGroupBox))
    , ListenPortLabel(new QLabel(QStringLiteral("Port"), ListenSettingsGroupBox))
    , DebuggingGroupBox(new QGroupBox(QStringLiteral("Debugging"), this))
    , DebuggingCheckBox(new QCheckBox(QStringLiteral(" Debug Logging Enabled"), DebuggingGroupBox))
    , WarningGroupBox(new QGroupBox(QStringLiteral("Warning"), this))
    , WarningLabel(new QLabel(WarningGroupBox))
    , WarningCanvas(new QLabel(WarningGroupBox))
{
    setObjectName(QStringLiteral("AdvancedContainer"));
    setFixedSize(560, 334);
    ListenSettingsGroupBox->setObjectName(QStringLiteral("ListenSettingsGroupBox"));
    ListenSettingsGroupBox->setGeometry(0, 135, 560, 112);
    DebuggingGroupBox->setObjectName(QStringLiteral("DebuggingGroupBox"));
    DebuggingGroupBox->setGeometry(0, 259, 560, 77);
    // The box's lower edge is at 259 + 77 = 336, two pixels past the panel's fixed height of 334.
    FitInParent::Install(DebuggingGroupBox);
    WarningGroupBox->setObjectName(QStringLiteral("WarningGroupBox"));
    WarningGroupBox->setGeometry(0, 0, 560, 123);

    Place(ListenAddressField, QStringLiteral("ListenAddressField"), 132, 171, 245, 22);
    ListenAddressField->setToolTip(kListenAddressHelpLS());
    Place(ListenAddressLabel, QStringLiteral("ListenAddressLabel"), 20, 172, 100, 20);
    Place(UseTLSCheckBox, QStringLiteral("UseTLSCheckBox"), 20, 205, 520, 20);
    UseTLSCheckBox->setToolTip(kUseTLSHelpLS());
    Place(ListenPortField, QStringLiteral("ListenPortField"), 453, 172, 87, 22);
    ListenPortField->setToolTip(kListenPortHelpLS());
    // The right-aligned caption ends at 389 + 52 = 441, which leaves 12 pixels before the port
    // field at 453.
    Place(ListenPortLabel, QStringLiteral("ListenPortLabel"), 389, 172, 52, 20);
    ListenPortLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Place(DebuggingCheckBox, QStringLiteral("DebuggingCheckBox"), 20, 295, 520, 20);
    DebuggingCheckBox->setToolTip(kDebuggingHelpLS());
    Place(WarningLabel, QStringLiteral("WarningLabel"), 72, 36, 468, 67);
    // QLabel guesses the format by default; plain text keeps a looked-up warning that contains
    // markup characters from being rendered as rich text.
    WarningLabel->setTextFormat(Qt::PlainText);
    WarningLabel->setWordWrap(true);
    WarningLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    WarningLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    WarningLabel->setText(kAdvancedSettingsWarningLS());
    Place(WarningCanvas, QStringLiteral("WarningCanvas"), 20, 36, 32, 32);
    WarningCanvas->setFocusPolicy(Qt::NoFocus);
    WarningCanvas->setAttribute(Qt::WA_TranslucentBackground);
    // The picture follows the appearance the panel opens in; a later change keeps it.
    WarningCanvas->setPixmap(App::InDarkMode ? exclamationtriangle32lt() : exclamationtriangle32dk());

    // Each call starts from the widget the previous one ended on, which makes one chain. The TLS
    // box comes before the port, although the port field sits beside the address on the row above.
    setTabOrder(ListenAddressField, UseTLSCheckBox);
    setTabOrder(UseTLSCheckBox, ListenPortField);
    setTabOrder(ListenPortField, DebuggingCheckBox);

    // A test returns nothing when the text passes and the warning to show when it fails. The
    // warning is looked up when the test runs, not when the panel is built.
    mAddressCheck = new FieldCheck(ListenAddressField, [](const QString& text) -> std::optional<QString> {
        switch (PreferenceChecks::CheckListenAddress(text)) {
        case PreferenceChecks::AddressProblem::None: return std::nullopt;
        case PreferenceChecks::AddressProblem::NotIPv6: return kListenAddressRequiresIPv6LS();
        case PreferenceChecks::AddressProblem::NotIPv4: return kListenAddressRequiresIPv4LS();
        }
        // Reached by a value the switch does not list, which then counts as passing. A new
        // AddressProblem needs its own case above to produce a warning.
        return std::nullopt;
    });
    mPortCheck = new FieldCheck(ListenPortField, [](const QString& text) -> std::optional<QString> {
        if (PreferenceChecks::IsListenPort(text))
            return std::nullopt;
        return kListenPortRequiresValidRangeLS();
    });
}

QString AdvancedContainerControl::listenAddress() const
{
    // No brackets are added, so an IPv6 address has to be typed with them: "[::1]" and "8443" give
    // "[::1]:8443". An empty address field gives ":8443".
    return ListenAddressField->text() + QLatin1Char(':') + ListenPortField->text();
}

bool AdvancedContainerControl::RunChecks()
{
    // The && leaves the port unchecked once the address has failed, so one call gives one warning
    // at most.
    return mAddressCheck->Run() && mPortCheck->Run();
}

QString AdvancedContainerControl::kAdvancedSettingsWarningLS()
{
    return Localization::Lookup(
        QStringLiteral("AdvancedContainerControl.kAdvancedSettingsWarningLS"),
        QStringLiteral("The settings below are only to be used in advanced use cases.  Please do not alter these "
                       "settings unless you are fully aware of the impact or have been instructed to do so by support."));
}

QString AdvancedContainerControl::kListenAddressRequiresIPv4LS()
{
    return Localization::Lookup(QStringLiteral("AdvancedContainerControl.kListenAddressRequiresIPv4LS"), QString());
}

QString AdvancedContainerControl::kListenAddressRequiresIPv6LS()
{
    return Localization::Lookup(QStringLiteral("AdvancedContainerControl.kListenAddressRequiresIPv6LS"), QString());
}

QString AdvancedContainerControl::kListenPortRequiresValidRangeLS()
{
    return Localization::Lookup(QStringLiteral("AdvancedContainerControl.kListenPortRequiresValidRangeLS"), QString());
}

} // namespace tavrin
