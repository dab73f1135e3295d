/*
 * Lets the user pick a versioning type and shows the parameter field that goes with it. Everything
 * hangs on the popup's row number: a row change runs FolderTypePopupMenu_Change, which hands the
 * row to SetPanel as a page index and picks the field to focus, and ValidateFields tests the field
 * of that same row. Rows, stacked pages, focus table and switch cases must therefore keep one
 * order: none, keep, clean out, command. The constructor connects the signal while the popup is
 * still empty and fills the rows last, when the panel and the fields exist.
 */
#include "ui/editing/FolderVersioningContainerControl.h"

#include "ui/editing/PaneControls.h"
#include "ui/widgets/FitInParent.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>

namespace tavrin {

namespace {

// Looks a text up under "FolderVersioningContainerControl." plus the name string exactly as
// written, so a change to its spelling points at another entry.
QString Look(const char* name, const char* defaultText, const QString& language)
{
    return PaneControls::Constant("FolderVersioningContainerControl", name, defaultText, language);
}

// The panel lies at y 68 of the pane; its pages' controls are placed in pane coordinates.
constexpr int kPanelTop = 68;

// The order of the calls decides the page index, because addWidget appends: the first call makes
// page 0 and the fourth page 3. The panel owns its pages.
QWidget* Page(QStackedWidget* panel)
{
    auto* page = new QWidget(panel);
    panel->addWidget(page);
    return page;
}

} // namespace

QString FolderVersioningContainerControl::kMenuValueNoneLS(const QString& language)
{
    return Look("kMenuValueNoneLS", "None", language);
}

QString FolderVersioningContainerControl::kMenuValueSimpleLS(const QString& language)
{
    return Look("kMenuValueSimpleLS", "Simple File Versioning", language);
}

QString FolderVersioningContainerControl::kMenuValueTranshCanLS(const QString& language)
{
    return Look("kMenuValueTranshCanLS", "Trash Can File Versioning", language);
}

QString FolderVersioningContainerControl::kMenuValueExternalLS(const QString& language)
{
    return Look("kMenuValueExternalLS", "External File Versioning", language);
}

QString FolderVersioningContainerControl::kMenuValueStaggeredLS(const QString& language)
{
    return Look("kMenuValueStaggeredLS", "Staggered File Versioning", language);
}

QString FolderVersioningContainerControl::kInvalidFilePathLS(const QString& language)
{
    return Look("kInvalidFilePathLS", "** Invalid File Path **", language);
}

QString FolderVersioningContainerControl::kVersioningKeepHint(const QString& language)
{
    return Look("kVersioningKeepHint", "The number of file versions to retain", language);
}

QString FolderVersioningContainerControl::kVersioningCleanOutDaysHint(const QString& language)
{
    return Look("kVersioningCleanOutDaysHint", "The number of days to retain the version files", language);
}

QString FolderVersioningContainerControl::kVersioningCommandHint(const QString& language)
{
    return Look("kVersioningCommandHint", "The command or script to run upon replacing the current file", language);
}

FolderVersioningContainerControl::FolderVersioningContainerControl(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FolderVersioningContainerControl1"));
    resize(560, 108);

    FolderVersioningGroupBox = new QGroupBox(QStringLiteral("Versioning Settings"), this);
    FolderVersioningGroupBox->setGeometry(0, 0, 560, 110);
    FitInParent::Install(FolderVersioningGroupBox);
    QWidget* box = FolderVersioningGroupBox;
    FolderVersioningLabel = PaneControls::Label(box, QStringLiteral("Versioning Type"), QRect(20, 35, 111, 20));
    FolderTypePopupMenu = PaneControls::Popup(box, {}, QRect(161, 34, 200, 20));
    // Runs for changes made by code as well as by the user, so FolderWindowBase::ShowPaneValues
    // switches the page just by setting the row. The handler uses the panel and the text fields,
    // which are not made yet at this point; the popup has no rows until the end of the
    // constructor, which keeps it from running early.
    connect(FolderTypePopupMenu, &QComboBox::currentIndexChanged, this, [this] { FolderTypePopupMenu_Change(); });

    VersioningPagePanel = new QStackedWidget(box);
    VersioningPagePanel->setGeometry(0, kPanelTop, 558, 40);
    // Page 0 stays blank for the None row. Without it the later pages would lie one row off.
    Page(VersioningPagePanel);
    QWidget* keep = Page(VersioningPagePanel);
    // Pane coordinates less the panel's top give page coordinates: 69 - 68 puts the label at y 1
    // of its page.
    KeepLabel = PaneControls::Label(keep, QStringLiteral("Keep"), QRect(20, 69 - kPanelTop, 100, 20), Qt::AlignLeft,
                                    kVersioningKeepHint());
    KeepTextField = PaneControls::Field(keep, QString(), QRect(161, 68 - kPanelTop, 80, 22), kVersioningKeepHint());
    QWidget* cleanOut = Page(VersioningPagePanel);
    CleanOutLabel = PaneControls::Label(cleanOut, QStringLiteral("Clean Out Days"), QRect(20, 69 - kPanelTop, 100, 20),
                                        Qt::AlignLeft, kVersioningCleanOutDaysHint());
    CleanOutTextField =
        PaneControls::Field(cleanOut, QString(), QRect(160, 68 - kPanelTop, 80, 22), kVersioningCleanOutDaysHint());
    QWidget* command = Page(VersioningPagePanel);
    CommandLabel = PaneControls::Label(command, QStringLiteral("Command"), QRect(20, 69 - kPanelTop, 100, 20));
    CommandTextField =
        PaneControls::Field(command, QString(), QRect(160, 68 - kPanelTop, 380, 22), kVersioningCommandHint());
    VersioningPagePanel->setCurrentIndex(0);

    // The pane opens with its window: the rows are built as it is made, before a window reads a
    // folder's settings into it.
    FolderTypePopupMenu_Open();
}

void FolderVersioningContainerControl::FolderTypePopupMenu_Open()
{
    // Clearing a filled popup moves it to index -1, which the change handler ignores. Adding rows
    // to an empty popup makes Qt select row 0 by itself and so run the handler; the explicit
    // selection afterwards then finds nothing left to change.
    FolderTypePopupMenu->clear();
    FolderTypePopupMenu->addItems({kMenuValueNoneLS(), kMenuValueSimpleLS(), kMenuValueTranshCanLS(), kMenuValueExternalLS()});
    FolderTypePopupMenu->setCurrentIndex(0);
}

void FolderVersioningContainerControl::FolderTypePopupMenu_Change()
{
    const int row = FolderTypePopupMenu->currentIndex();
    // -1 arrives when the popup is cleared. The limit of 3 is the last index of the table below,
    // so a further row needs a page and a table entry as well as a higher limit.
    if (row < 0 || row > 3)
        return;
    SetPanel(row);
    // Indexed by row: 0 has no field, 2 gives CleanOutTextField. The page is switched first, so
    // that the field is on the current page when it is asked to take the focus.
    QLineEdit* const fields[] = {nullptr, KeepTextField, CleanOutTextField, CommandTextField};
    if (fields[row])
        fields[row]->setFocus(Qt::OtherFocusReason);
}

// The range is tested on the 64-bit value before it is narrowed: 4294967297 would become 1 as an
// int and show a page nobody asked for. An index out of range leaves the current page as it is.
void FolderVersioningContainerControl::SetPanel(qint64 page)
{
    if (page >= 0 && page < VersioningPagePanel->count())
        VersioningPagePanel->setCurrentIndex(int(page));
}

bool FolderVersioningContainerControl::ValidateFields()
{
    // Only the field of the selected type; hidden fields keep whatever they hold.
    switch (FolderTypePopupMenu->currentIndex()) {
    case 1:
        return PaneControls::RequireField(FolderConfigurationEntry::CheckVersioningNumber(KeepTextField->text()),
                                          KeepTextField, KeepLabel);
    case 2:
        return PaneControls::RequireField(FolderConfigurationEntry::CheckVersioningNumber(CleanOutTextField->text()),
                                          CleanOutTextField, CleanOutLabel);
    case 3:
        return PaneControls::RequireField(FolderConfigurationEntry::CheckCommand(CommandTextField->text()),
                                          CommandTextField, CommandLabel);
    // Row 0 has no field to test, and neither has -1, a popup with nothing selected.
    default: return true;
    }
}

} // namespace tavrin
