// placeholder
#include "ui/editing/ChooseFoldersContainerControl.h"

#include "ui/widgets/ListController.h"
#include "ui/widgets/ListSearchField.h"
#include "ui/widgets/ListView.h"

namespace tavrin {

ChooseFoldersContainerControl::ChooseFoldersContainerControl(QWidget* parent)
    : QWidget(parent)
    , FolderListbox(new ListView(this))
    , SearchTextField(new ListSearchField(this))
{
    SearchTextField->setPlaceholderText(QStringLiteral("Search for folders"));
    SearchTextField->setToolTip(QStringLiteral("Search for folders"));
    FolderListbox->SetColumnCount(2);
    FolderListbox->SetHeadings({QStringLiteral(" "), QStringLiteral("Folders")});
    FolderListbox->SetColumnWidths(QStringLiteral("7%,93%"));
    FolderListbox->SetColumnType(0, ListView::ColumnType::CheckBox);
    FolderListbox->SetDefaultRowHeight(20);
    connect(FolderListbox, &ListView::CellAction, this, [this](int row, int) {
        if (FolderListbox->controller)
            FolderListbox->controller->HandleRowActionRequest(row);
    });
}

void ChooseFoldersContainerControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    SearchTextField->setGeometry(31, 0, qMax(0, width() - 31), 22);
    FolderListbox->setGeometry(0, 32, width(), qMax(0, height() - 32));
}

} // namespace tavrin
