/*
 * Draws a cell in layers and turns clicks on check boxes into model changes. A cell with no check
 * box, in a view without a text handler, goes to Qt's own painting. Otherwise the panel, the box
 * and the text are drawn one by one, so that the view's text handler can take the place of the
 * usual text by returning true.
 */
#include "ui/widgets/ListCellDelegate.h"

#include "ui/widgets/ListView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace tavrin {

ListCellDelegate::ListCellDelegate(ListView* view)
    : QStyledItemDelegate(view)
    , mView(view)
{
}

void ListCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int row = index.row();
    const int column = index.column();
    if (mView->CellBackgroundPaint) {
        // The painter is shared with the drawing that follows; saving it keeps a pen, font or clip
        // set by the handler out of the rest of the cell.
        painter->save();
        mView->CellBackgroundPaint(*painter, row, column, option.rect);
        painter->restore();
    }

    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();

    const bool checkBox = opt.features & QStyleOptionViewItem::HasCheckIndicator;
    if (!checkBox && !mView->CellTextPaint) {
        QStyledItemDelegate::paint(painter, opt, index);
        return;
    }

    // The selection highlight (and the cell's own background), without content.
    QStyleOptionViewItem panel(opt);
    panel.text.clear();
    panel.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);

    if (checkBox) {
        QStyleOptionViewItem box(opt);
        const QRect indicator = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &box, widget);
        // The style gives only the box's size; its place is worked out from the whole cell. A 16
        // by 16 box in a cell 40 wide and 20 high starts 12 from the left and 2 from the top.
        box.rect = QStyle::alignedRect(opt.direction, Qt::AlignCenter, indicator.size(), option.rect);
        box.state &= ~QStyle::State_HasFocus;
        // Every state but Checked, a partial one included, is drawn as off.
        box.state |= opt.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, widget);
    }

    bool handled = false;
    if (mView->CellTextPaint) {
        painter->save();
        handled = mView->CellTextPaint(*painter, row, column, option.rect);
        painter->restore();
    }
    // A handler that returns false leaves the usual text to the code below, except in a check-box
    // cell, which shows no text of its own.
    if (handled || checkBox || opt.text.isEmpty())
        return;
    // Three pixels go from each side, so a rectangle 100 wide leaves 94. The elision must measure
    // this narrowed width, or the text could run past it.
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).adjusted(3, 0, -3, 0);
    const QString text = opt.fontMetrics.elidedText(opt.text, opt.textElideMode, textRect.width());
    const bool selected = opt.state & QStyle::State_Selected;
    painter->save();
    painter->setFont(opt.font);
    style->drawItemText(painter, textRect, int(opt.displayAlignment), opt.palette, opt.state & QStyle::State_Enabled,
                        text, selected ? QPalette::HighlightedText : QPalette::Text);
    painter->restore();
}

bool ListCellDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    // Cells that are not both checkable and enabled keep Qt's standard handling.
    if (!(index.flags() & Qt::ItemIsUserCheckable) || !(index.flags() & Qt::ItemIsEnabled))
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    switch (event->type()) {
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint()))
            return false;
        const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        // A box that is not Checked becomes Checked. The model's answer is returned, so a change
        // it refuses counts as an event not handled.
        return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
    case QEvent::MouseButtonDblClick:
        // The second click of a double click does not toggle the box again.
        return option.rect.contains(static_cast<QMouseEvent*>(event)->position().toPoint());
    case QEvent::KeyPress:
        // Keys are the view's: Space is a row action there.
        return false;
    default:
        return false;
    }
}

} // namespace tavrin
