/*
 * Builds the sharing pane once, in its constructor: a group box with labels, text fields, popups
 * and a checkbox at fixed positions, made mostly through the PaneControls helpers. The controls
 * are child widgets, so Qt deletes them with the pane. The tooltips and the checkbox caption come
 * from static text methods that go through Look to PaneControls::Constant, while the other
 * captions are given in place. FolderWindowBase moves values in and out by row number, text or
 * tick, and the defaults set here stand until it does so.
 */
#include "ui/editing/FolderSharingContainerControl.h"

#include "ui/editing/FolderConfigurationEntry.h"
#include "ui/editing/PaneControls.h"
#include "ui/widgets/FitInParent.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace tavrin {

namespace {
// Fixes the owner part of the lookup key, so callers pass just the name: kPauseFolderLabel is
// looked up as "FolderSharingContainerControl.kPauseFolderLabel". The name string is part of the
// key, so changing it changes which entry is looked up.
QString Look(const char* name, const char* defaultText, const QString& language)
{
    return PaneControls::Constant("FolderSharingContainerControl", name, defaultText, language);
}
} // namespace

QString FolderSharingContainerControl::kFilePullOrderHint(const QString& language)
{
    return Look("kFilePullOrderHint", "Select which files should be synchronized first", language);
}

QString FolderSharingContainerControl::kFolderTypeHint(const QString& language)
{
    return Look("kFolderTypeHint", "Select whether this folder will be a one-way push or a two-way sync", language);
}

QString FolderSharingContainerControl::kMinDiskFreeHint(const QString& language)
{
    return Look("kMinDiskFreeHint",
                "Specify the amount of free disk space that should be reserved before tavrin stops synchronizing",
                language);
}

QString FolderSharingContainerControl::kPauseFolderHint(const QString& language)
{
    return Look("kPauseFolderHint", "Pause sharing this folder", language);
}

QString FolderSharingContainerControl::kPauseFolderLabel(const QString& language)
{
    return Look("kPauseFolderLabel", "Pause Folder", language);
}

QString FolderSharingContainerControl::kRescanIntervalHint(const QString& language)
{
    return Look("kRescanIntervalHint",
                "Select how often this folder should be rescanned for changes. Value is indicated in seconds. 60 "
                "seconds is the recommended option.",
                language);
}

FolderSharingContainerControl::FolderSharingContainerControl(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FolderSharingContainer"));
    resize(560, 172);

    FolderSharingSettingsGroupBox = new QGroupBox(QStringLiteral("Sharing Settings"), this);
    FolderSharingSettingsGroupBox->setGeometry(0, 0, 560, 174);
    FitInParent::Install(FolderSharingSettingsGroupBox);
    QWidget* box = FolderSharingSettingsGroupBox;

    // The field starts with the real text 60. The placeholder is only a hint: once the user clears
    // the field it still displays 60, but text() is empty, and that empty text is what the rescan
    // interval check gets.
    RescanIntervalField = PaneControls::Field(box, QStringLiteral("60"), QRect(161, 99, 80, 22), kRescanIntervalHint());
    RescanIntervalField->setPlaceholderText(QStringLiteral("60"));
    FilePullOrderLabel = PaneControls::Label(box, QStringLiteral("File Pull Order"), QRect(20, 67, 100, 20));
    FolderTypeLabel = PaneControls::Label(box, QStringLiteral("Folder Type"), QRect(20, 35, 100, 20), Qt::AlignLeft,
                                          kFolderTypeHint());
    // A popup row shows its text as it is: one "&" (a combo box has no mnemonics to escape).
    FolderTypePopupMenu = PaneControls::Popup(
        box, {QStringLiteral("Send & Receive"), QStringLiteral("Send Only"), QStringLiteral("Receive Only")},
        QRect(161, 34, 180, 20), kFolderTypeHint());
    // Row numbers carry the meaning: FolderWindowBase reads currentIndex() and passes such a
    // number back to setCurrentIndex(), so Oldest First is 4. Inserting or moving a row here, or
    // in the folder type popup above, changes what a given number stands for.
    FilePullOrderPopupMenu = PaneControls::Popup(
        box,
        {QStringLiteral("Random"), QStringLiteral("Alphabetic"), QStringLiteral("Smallest First"),
         QStringLiteral("Largest First"), QStringLiteral("Oldest First"), QStringLiteral("Newest First")},
        QRect(161, 66, 180, 20), kFilePullOrderHint());
    RescanIntervalLabel = PaneControls::Label(box, QStringLiteral("Rescan Interval"), QRect(20, 100, 100, 20),
                                              Qt::AlignLeft, kRescanIntervalHint());
    MinimumDiskFreeLabel = PaneControls::Label(box, QStringLiteral("Minimum Disk Free"), QRect(20, 133, 129, 20),
                                               Qt::AlignLeft, kMinDiskFreeHint());
    MinimumDiskFreeField = PaneControls::Field(box, QStringLiteral("1"), QRect(161, 133, 80, 22), kMinDiskFreeHint());
    MinimumDiskFreeField->setPlaceholderText(QStringLiteral("1"));
    // Unlike the other two popups, this one is read by its text and set through
    // FolderConfigurationEntry::RowForUnit, so its rows come from the same class.
    MinimumDiskFreePopupMenu = PaneControls::Popup(box, FolderConfigurationEntry::Units(), QRect(253, 132, 60, 20));
    PauseCheckbox = new QCheckBox(kPauseFolderLabel(), box);
    PauseCheckbox->setGeometry(436, 34, 120, 20);
    PauseCheckbox->setToolTip(kPauseFolderHint());

    // The rescan field is created before the popups that stand above it, and Qt tabs in creation
    // order by default. This chain follows the pane from top to bottom instead. Each call starts
    // from the widget that the previous one placed, so the calls must stay in sequence.
    setTabOrder(FolderTypePopupMenu, FilePullOrderPopupMenu);
    setTabOrder(FilePullOrderPopupMenu, RescanIntervalField);
    setTabOrder(RescanIntervalField, MinimumDiskFreeField);
    setTabOrder(MinimumDiskFreeField, MinimumDiskFreePopupMenu);
    setTabOrder(MinimumDiskFreePopupMenu, PauseCheckbox);
}

} // namespace tavrin
