#pragma once

#include "ui/widgets/ListController.h"

namespace tavrin {

// The controller of a server list: rows carry no items, so it only answers the cell tips,
// which the rows keep as their cells' tags.
class ServerListController : public ListController {
    Q_OBJECT
public:
    explicit ServerListController(ListView* view);

protected:
    tavrin::CellTip* CellTipRequested(qint64 row, qint64 column) override;
};

} // namespace tavrin
