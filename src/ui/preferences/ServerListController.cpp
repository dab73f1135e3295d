/*
 * Answers a list's cell tip requests with the text stored in the cell's tag.
 */
#include "ui/preferences/ServerListController.h"

#include "ui/widgets/ListView.h"

namespace tavrin {

ServerListController::ServerListController(ListView* view)
    : ListController(view, BindView::Yes)
{
    // Makes the view the Qt parent, so the controller is deleted with it.
    setParent(view);
}

tavrin::CellTip* ServerListController::CellTipRequested(qint64 row, qint64 column)
{
    // Checked first because the tag is read through View at this cell.
    if (!View || !CellInView(row, column))
        return nullptr;
    tavrin::CellTip* tip = CellTip();
    tip->Content = View->CellTagAt(int(row), int(column)).toString();
    return tip;
}

} // namespace tavrin
