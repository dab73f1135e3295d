/*
 * Builds the panel for the upload and download limits, each a text field paired with a unit popup,
 * plus a switch for the local network. A limit is meaningful only as a pair: the checks and the
 * Kbps getters both read the field's text together with the popup's current index. The getters
 * convert whatever stands in the controls and do not run the checks themselves, so a caller that
 * needs valid figures calls RunChecks before them.
 */
#include "ui/preferences/BandwidthContainerControl.h"

#include "common/Localization.h"
#include "common/LocalizedConstants.h"
#include "ui/preferences/FieldCheck.h"
#include "ui/preferences/PreferenceChecks.h"
#include "ui/widgets/SelectablePopupMenu.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace tavrin {

namespace {
void SetUpUnits(SelectablePopupMenu* popup, const QString& name, int top)
{
    popup->setObjectName(name);
    // The order is part of the contract: the popup's index, not its text, goes to CheckLimit and
    // ToKbps as the unit. Reordering or inserting an entry here would change what a typed number
    // means there.
    popup->addItems({QStringLiteral("Kbps"), QStringLiteral("Mbps"), QStringLiteral("Gbps")});
    popup->setCurrentIndex(0);
    // The popup begins 12 pixels after its limit field, which ends at 132 + 80 = 212.
    popup->setGeometry(224, top, 80, 20);
    popup->setToolTip(kMaxBandwidthPopupdHelpLS());
}

void SetUpLimitField(QLineEdit* field, const QString& name, int top)
{
    field->setObjectName(name);
    field->setGeometry(132, top, 80, 22);
    field->setToolTip(kMaxBandwidthFieldHelpLS());
}

// The limit's test reads the unit its field is typed in.
FieldCheck::Test LimitTest(const SelectablePopupMenu* units, QString (*notNumeric)(), QString (*negative)(),
                           QString (*tooLarge)())
{
    // A limit has no percentage: OverPercent never comes.
    const PreferenceChecks::NumberWarnings warnings{notNumeric, negative, tooLarge, tooLarge};
    // The capture must be by value, because the warnings and the parameters are gone once this
    // function returns, while the test lives on in its FieldCheck. The popup is captured as a
    // pointer and asked for its index on each run, so the test uses the unit selected at that
    // moment; the popup must therefore outlive the test.
    return [=](const QString& text) {
        return PreferenceChecks::Warning(PreferenceChecks::CheckLimit(text, units->currentIndex()), warnings);
    };
}
} // namespace

BandwidthContainerControl::BandwidthContainerControl(QWidget* parent)
    : QWidget(parent)
    , BandwidthGroupBox(new QGroupBox(QStringLiteral("Bandwidth Throttling"), this))
    , MaxUploadLabel(new QLabel(QStringLiteral("Max Upload"), BandwidthGroupBox))
    , MaxUploadField(new QLineEdit(QStringLiteral("0"), BandwidthGroupBox))
    , MaxUploadPopUp(new SelectablePopupMenu(BandwidthGroupBox))
    , MaxDownloadLabel(new QLabel(QStringLiteral("Max Download"), BandwidthGroupBox))
    , MaxDownloadField(new QLineEdit(QStringLiteral("0"), BandwidthGroupBox))
    , MaxDownloadPopUp(new SelectablePopupMenu(BandwidthGroupBox))
    , LimitLanBandwidthCheckBox(new QCheckBox(QStringLiteral("Limit Bandwidth on LAN"), BandwidthGroupBox))
{
    setObjectName(QStringLiteral("BandwidthContainer"));
    setFixedSize(560, 136);
    BandwidthGroupBox->setObjectName(QStringLiteral("BandwidthGroupBox"));
    // The box sits at the panel's origin, so the children's coordinates inside it are the panel's
    // coordinates too and need no conversion.
    BandwidthGroupBox->setGeometry(0, 0, 560, 136);
    MaxUploadLabel->setObjectName(QStringLiteral("MaxUploadLabel"));
    MaxUploadLabel->setGeometry(20, 36, 100, 20);
    // The rows are 33 pixels apart: the fields are at 35 and 68 and the check box at 101. The
    // captions start one pixel lower than their fields, at 36 and 69.
    SetUpLimitField(MaxUploadField, QStringLiteral("MaxUploadField"), 35);
    SetUpUnits(MaxUploadPopUp, QStringLiteral("MaxUploadPopUp"), 35);
    MaxDownloadLabel->setObjectName(QStringLiteral("MaxDownloadLabel"));
    MaxDownloadLabel->setGeometry(20, 69, 100, 20);
    SetUpLimitField(MaxDownloadField, QStringLiteral("MaxDownloadField"), 68);
    SetUpUnits(MaxDownloadPopUp, QStringLiteral("MaxDownloadPopUp"), 68);
    LimitLanBandwidthCheckBox->setObjectName(QStringLiteral("LimitLanBandwidthCheckBox"));
    // The width of 284 ends the check box at 304, level with the right edge of the unit popups
    // (224 + 80).
    LimitLanBandwidthCheckBox->setGeometry(20, 101, 284, 20);
    LimitLanBandwidthCheckBox->setToolTip(kLimitBandwidthOnLANHelpLS());
    // The focus goes from a number to its unit before it moves on to the next limit.
    setTabOrder(MaxUploadField, MaxUploadPopUp);
    setTabOrder(MaxUploadPopUp, MaxDownloadField);
    setTabOrder(MaxDownloadField, MaxDownloadPopUp);
    setTabOrder(MaxDownloadPopUp, LimitLanBandwidthCheckBox);

    // The warnings are passed as functions rather than as texts, so building the panel looks none
    // of them up. The field and the popup must belong to the same limit, or the number would be
    // tested in the other one's unit.
    mUploadCheck = new FieldCheck(MaxUploadField, LimitTest(MaxUploadPopUp, &kMaxUploadRequiresNumericLS,
                                                            &kMaxUploadNegativeLS, &kMaxUploadTooLargeLS));
    mDownloadCheck = new FieldCheck(MaxDownloadField, LimitTest(MaxDownloadPopUp, &kMaxDownloadRequiresNumericLS,
                                                                &kMaxDownloadNegativeLS, &kMaxDownloadTooLargeLS));
}

qint64 BandwidthContainerControl::maxSendKbps() const
{
    // The result is in Kbps whichever unit is selected, so callers need not know about the popup.
    return PreferenceChecks::ToKbps(MaxUploadField->text(), MaxUploadPopUp->currentIndex());
}

qint64 BandwidthContainerControl::maxRecvKbps() const
{
    return PreferenceChecks::ToKbps(MaxDownloadField->text(), MaxDownloadPopUp->currentIndex());
}

bool BandwidthContainerControl::RunChecks()
{
    // Running the checks again matters because the unit may have changed since the number was
    // typed: the same text is now tested against the current selection. A failed upload limit
    // leaves the download limit unchecked.
    return mUploadCheck->Run() && mDownloadCheck->Run();
}

QString BandwidthContainerControl::kMaxUploadRequiresNumericLS()
{
    return Localization::Lookup(QStringLiteral("BandwidthContainerControl.kMaxUploadRequiresNumericLS"), QString());
}

QString BandwidthContainerControl::kMaxDownloadRequiresNumericLS()
{
    return Localization::Lookup(QStringLiteral("BandwidthContainerControl.kMaxDownloadRequiresNumericLS"), QString());
}

QString BandwidthContainerControl::kMaxUploadNegativeLS()
{
    // The second argument is the English wording, and it tells the user that 0 means unlimited,
    // which is also what both fields start with.
    return Localization::Lookup(QStringLiteral("BandwidthContainerControl.kMaxUploadNegativeLS"),
                                QStringLiteral("Max Upload cannot be below 0. Use 0 for unlimited."));
}

QString BandwidthContainerControl::kMaxDownloadNegativeLS()
{
    return Localization::Lookup(QStringLiteral("BandwidthContainerControl.kMaxDownloadNegativeLS"),
                                QStringLiteral("Max Download cannot be below 0. Use 0 for unlimited."));
}

QString BandwidthContainerControl::kMaxUploadTooLargeLS()
{
    return Localization::Lookup(QStringLiteral("BandwidthContainerControl.kMaxUploadTooLargeLS"),
                                QStringLiteral("Max Upload is too large. Use 0 for unlimited."));
}

QString BandwidthContainerControl::kMaxDownloadTooLargeLS()
{
    // The download limit has its own key and wording, so the warning names the field that has to
    // be corrected.
    return Localization::Lookup(QStringLiteral("BandwidthContainerControl.kMaxDownloadTooLargeLS"),
                                QStringLiteral("Max Download is too large. Use 0 for unlimited."));
}

} // namespace tavrin
