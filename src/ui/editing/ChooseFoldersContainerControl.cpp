/*
 * Builds the folder check list pane and lays it out by hand on each resize. The constructor sets
 * up the list, the magnifier and the search field without any data; rows come later through the
 * controller that the embedding window attaches. A click on a cell is passed to that controller as
 * a row action.
 */
#include "ui/editing/ChooseFoldersContainerControl.h"

#include "base/App.h"
#include "widgetkit/Pictures.h"
#include "common/LocalizedConstants.h"
#include "ui/editing/EditingHandler.h"
#include "ui/editing/PaneControls.h"
#include "ui/widgets/ListController.h"
#include "ui/widgets/ListSearchField.h"
#include "ui/widgets/ListView.h"

#include <QLabel>

namespace tavrin {

namespace {
// The design size; the list keeps its distance to all four sides, the field to the right.
constexpr int kDesignWidth = 440;
// The field is 22 high, so a list starting at 32 leaves a gap of 10 below it.
constexpr int kListTop = 32;
// The magnifier is 20 wide, which leaves 12 before the field.
constexpr int kFieldLeft = 32;
} // namespace

QString ChooseFoldersContainerControl::kAddDeviceFoldersListboxHintLS(const QString& language)
{
    return PaneControls::Constant("ChooseFoldersContainerControl", "kAddDeviceFoldersListboxHintLS",
                                  "Select the folders you wish to tavrin with this device", language);
}

ChooseFoldersContainerControl::ChooseFoldersContainerControl(QWidget* parent)
    : QWidget(parent)
    , FolderListbox(new ListView(this))
    , SearchCanvas(new QLabel(this))
    , SearchTextField(new ListSearchField(this))
{
    setObjectName(QStringLiteral("ChooseFoldersContainerControl1"));
    setFocusPolicy(Qt::NoFocus);

    FolderListbox->SetHelpTag(kAddDeviceFoldersListboxHintLS());
    FolderListbox->SetColumnCount(2);
    FolderListbox->SetHeadings({QStringLiteral(" "), QStringLiteral("Folders")});
    FolderListbox->SetColumnWidths(QStringLiteral("7%,93%"));
    FolderListbox->SetColumnType(0, ListView::ColumnType::CheckBox);
    FolderListbox->SetDefaultRowHeight(20);
    // Shown even when all rows fit, so the width left for the columns does not change as rows come
    // and go.
    FolderListbox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FolderListbox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FolderListbox->allowSorting = true;
    FolderListbox->showCellTips = true;
    connect(FolderListbox, &ListView::CellAction, this, &ChooseFoldersContainerControl::FolderListbox_CellAction);

    // The magnifier drawn for the appearance (light or dark) in use when the control is made.
    SearchCanvas->setFocusPolicy(Qt::NoFocus);
    SearchCanvas->setAlignment(Qt::AlignCenter);
    SearchCanvas->setPixmap(pictures::ForAppearance(QStringLiteral("search20"), App::InDarkMode));

    SearchTextField->setPlaceholderText(kFolderForDeviceHintTextLS());
    SearchTextField->setToolTip(ListView::PlainTip(kFolderForDeviceHintTextLS()));
    SearchTextField->TypingInterval = 250;

    resize(kDesignWidth, 232);
}

void ChooseFoldersContainerControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // At 640 by 300, the size DeviceWindowBase gives the pane, the list gets 640 by 268 and the
    // field a width of 608. qMax keeps the sizes from going negative when the pane is smaller than
    // these offsets.
    FolderListbox->setGeometry(0, kListTop, width(), qMax(0, height() - kListTop));
    SearchCanvas->setGeometry(0, 0, 20, 20);
    SearchTextField->setGeometry(kFieldLeft, 0, qMax(0, width() - kFieldLeft), 22);
}

void ChooseFoldersContainerControl::FolderListbox_CellAction(int row, int)
{
    // Read at each click, since the window sets it after this pane is made; until then clicks do
    // nothing.
    ListController* controller = FolderListbox->controller;
    if (!controller)
        return;
    EditingHandler::Run(QStringLiteral("ChooseFoldersContainerControl.FolderListbox_CellAction"),
                        [controller, row] { controller->HandleRowActionRequest(row); });
}

} // namespace tavrin
