#pragma once

#include <QStyledItemDelegate>

namespace tavrin {

class ListView;

// Paints the cells of a ListView: the window's background handler first, then the usual
// content (selection highlight, text), then the window's text handler. A check-box column gets
// a box centred in the cell, toggled by a click anywhere in the cell.
class ListCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ListCellDelegate(ListView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    ListView* mView;
};

} // namespace tavrin
