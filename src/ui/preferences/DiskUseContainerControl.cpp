/*
 * Lays out the disk settings and guards the minimum free space. The number is checked together
 * with the unit selected in the popup, once when its field loses the focus and again through
 * RunChecks. The default path bypasses these checks: its field is read-only and takes its text
 * from the folder chooser. Warning texts come from the static methods at the end.
 */
#include "ui/preferences/DiskUseContainerControl.h"

#include "base/App.h"
#include "common/Localization.h"
#include "common/LocalizedConstants.h"
#include "platform/SpecialFolders.h"
#include "ui/preferences/FieldCheck.h"
#include "ui/preferences/PreferenceChecks.h"
#include "widgetkit/ModalSeam.h"
#include "ui/widgets/SelectablePopupMenu.h"
#include "ui/widgets/FitInParent.h"

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tavrin {

DiskUseContainerControl::DiskUseContainerControl(QWidget* parent)
    : QWidget(parent)
    , DiskSettingsGroupBox(new QGroupBox(QStringLiteral("Disk Settings"), this))
    , MinDiskSpaceField(new QLineEdit(QStringLiteral("10"), DiskSettingsGroupBox))
    , MinDiskSpaceSystemLabel(new QLabel(QStringLiteral("Min Disk Space"), DiskSettingsGroupBox))
    , MinDiskSpaceSystemUnitPopupMenu(new SelectablePopupMenu(DiskSettingsGroupBox))
    , DefaultPathPushButton(new QPushButton(QStringLiteral("Default Path"), DiskSettingsGroupBox))
    , DefaultPathTextField(new QLineEdit(DiskSettingsGroupBox))
{
    setObjectName(QStringLiteral("DiskUseContainer"));
    setFixedSize(560, 110);
    // The group box stands one point lower than the panel's top; its children keep the panel's
    // coordinates.
    DiskSettingsGroupBox->setObjectName(QStringLiteral("DiskSettingsGroupBox"));
    DiskSettingsGroupBox->setGeometry(0, 1, 560, 112);
    FitInParent::Install(DiskSettingsGroupBox);
    MinDiskSpaceField->setObjectName(QStringLiteral("MinDiskSpaceField"));
    MinDiskSpaceField->setGeometry(132, 36, 80, 22);
    MinDiskSpaceField->setToolTip(kMinDiskSpaceFieldHelpLS());
    MinDiskSpaceSystemLabel->setObjectName(QStringLiteral("MinDiskSpaceSystemLabel"));
    MinDiskSpaceSystemLabel->setGeometry(20, 36, 100, 20);
    MinDiskSpaceSystemUnitPopupMenu->setObjectName(QStringLiteral("MinDiskSpaceSystemUnitPopupMenu"));
    MinDiskSpaceSystemUnitPopupMenu->addItems(
        {QStringLiteral("%"), QStringLiteral("kB"), QStringLiteral("MB"), QStringLiteral("GB"), QStringLiteral("TB")});
    // Row 0 is "%", so with the field's initial "10" the panel starts out as 10 %.
    MinDiskSpaceSystemUnitPopupMenu->setCurrentIndex(0);
    MinDiskSpaceSystemUnitPopupMenu->setGeometry(224, 36, 80, 20);
    MinDiskSpaceSystemUnitPopupMenu->setToolTip(kMinDiskSpacePopupHelpLS());
    DefaultPathPushButton->setObjectName(QStringLiteral("DefaultPathPushButton"));
    DefaultPathPushButton->setGeometry(20, 70, 100, 20);
    // In a dialog, Qt makes push buttons auto-default, so Enter typed in a field could press this
    // one and open the chooser. Both flags are cleared to prevent that.
    DefaultPathPushButton->setAutoDefault(false);
    DefaultPathPushButton->setDefault(false);
    DefaultPathPushButton->setToolTip(kDefaultPathHelpLS());
    DefaultPathTextField->setObjectName(QStringLiteral("DefaultPathTextField"));
    DefaultPathTextField->setGeometry(132, 69, 408, 22);
    // Read-only still allows the path to be selected and copied, and setText still works from
    // code.
    DefaultPathTextField->setReadOnly(true);
    DefaultPathTextField->setAttribute(Qt::WA_MacShowFocusRect, false);
    DefaultPathTextField->setToolTip(kDefaultPathHelpLS());
    // Each call places its second control right after its first, so the three calls chain into one
    // order: number, unit, button, path.
    setTabOrder(MinDiskSpaceField, MinDiskSpaceSystemUnitPopupMenu);
    setTabOrder(MinDiskSpaceSystemUnitPopupMenu, DefaultPathPushButton);
    setTabOrder(DefaultPathPushButton, DefaultPathTextField);

    // The check is a child of the field and is deleted with it. The lambda reads the unit each
    // time it runs, so the number is judged against the present selection. Only the number field
    // is watched: picking another unit afterwards starts no check by itself, and RunChecks covers
    // that case.
    mMinDiskSpaceCheck = new FieldCheck(MinDiskSpaceField, [this](const QString& text) {
        // The table holds the functions, not their texts, so being static does not freeze any
        // wording. The entries are matched by position: not a number, negative, over 100 percent,
        // too large.
        static const PreferenceChecks::NumberWarnings warnings{kMinDiskFreeRequiresNumericLS, kMinDiskFreeNegativeLS,
                                                               kMinDiskFreeOverPercentLS, kMinDiskFreeTooLargeLS};
        return PreferenceChecks::Warning(
            PreferenceChecks::CheckMinDiskSpace(text, MinDiskSpaceSystemUnitPopupMenu->currentText()), warnings);
    });
    connect(DefaultPathPushButton, &QPushButton::clicked, this,
            [this] { App::RunGuarded([this] { DefaultPathPushButton_Action(); }); });
}

void DiskUseContainerControl::DefaultPathPushButton_Action()
{
    // A dialog of its own, not attached to the preferences window.
    FolderRequest request;
    request.title = QStringLiteral("Title Property");
    request.prompt = QStringLiteral("Prompt Text");
    request.actionCaption = QStringLiteral("Select");
    request.startFolder = platform::SpecialFolders::Documents();
    const QString chosen = ModalSeam::ChooseFolder(nullptr, request);
    // An empty result means no folder was chosen; returning here keeps the earlier path.
    if (chosen.isEmpty())
        return;
    // Qt works with forward slashes; on Windows "C:/Data/Sync" is shown as "C:\Data\Sync".
    DefaultPathTextField->setText(QDir::toNativeSeparators(chosen));
}

bool DiskUseContainerControl::RunChecks()
{
    // Also true, without testing the text, while another field's warning is open.
    return mMinDiskSpaceCheck->Run();
}

QString DiskUseContainerControl::kMinDiskFreeRequiresNumericLS()
{
    return Localization::Lookup(QStringLiteral("DiskUseContainerControl.kMinDiskFreeRequiresNumericLS"), QString());
}

QString DiskUseContainerControl::kMinDiskFreeNegativeLS()
{
    return Localization::Lookup(QStringLiteral("DiskUseContainerControl.kMinDiskFreeNegativeLS"),
                                QStringLiteral("Min Disk Space cannot be below 0."));
}

QString DiskUseContainerControl::kMinDiskFreeOverPercentLS()
{
    // The wording counts both ends as allowed, so 0 % and 100 % are valid by it.
    return Localization::Lookup(QStringLiteral("DiskUseContainerControl.kMinDiskFreeOverPercentLS"),
                                QStringLiteral("Min Disk Space in % must be from 0 to 100."));
}

QString DiskUseContainerControl::kMinDiskFreeTooLargeLS()
{
    return Localization::Lookup(QStringLiteral("DiskUseContainerControl.kMinDiskFreeTooLargeLS"),
                                QStringLiteral("Min Disk Space is too large."));
}

} // namespace tavrin
