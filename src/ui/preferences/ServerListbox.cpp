/*
 * Turns a general list view into a list of entries, configured once in the constructor and painted
 * partly through two callbacks. AppendEntry and SetEntry write the same form of row and Entries
 * reads the texts back from column 0, so the cells themselves are the store. Clicks leave as
 * signals, and tips come from the cell tags. Each resize or show narrows the entry column again if
 * the two columns are wider than the viewport.
 */
#include "ui/preferences/ServerListbox.h"

#include "base/App.h"
#include "widgetkit/Pictures.h"
#include "ui/preferences/ServerListController.h"
#include "ui/preferences/ServerListKind.h"
#include "ui/widgets/RowShading.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

namespace tavrin {

ServerListbox::ServerListbox(const ServerListKind& kind, QWidget* parent)
    : ListView(parent)
    , mKind(kind)
{
    setObjectName(kind.listName);
    SetColumnCount(2);
    SetHeadings({kind.firstHeading, QStringLiteral(" ")});
    SetColumnWidths(QStringLiteral("475,55"));
    SetDefaultRowHeight(20);
    SetHeaderVisible(true);
    allowSorting = false;
    showCellTips = true;
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setDragEnabled(false);
    setShowGrid(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    new ServerListController(this);

    CellBackgroundPaint = [](QPainter& painter, int row, int, const QRect& cell) {
        return RowShading::Paint(painter, row, cell, App::InDarkMode);
    };
    CellTextPaint = [this](QPainter& painter, int row, int column, const QRect& cell) {
        if (column != 1 || row >= RowCount())
            return false;
        const QPixmap picture = App::InDarkMode ? timeslt() : timesdk();
        // A picture 32 pixels wide with a device pixel ratio of 2 counts as 16 here, the unit that
        // the cell rectangle uses.
        const QSize size = picture.deviceIndependentSize().toSize();
        painter.drawPixmap(cell.topLeft() + DeleteIconPosition(cell.size(), size), picture);
        return false;
    };
    connect(this, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { emit CellClick(index.row(), index.column()); });
}

int ServerListbox::AppendEntry(const QString& entry)
{
    const int row = AddRow();
    SetEntry(row, entry);
    return row;
}

void ServerListbox::SetEntry(int row, const QString& entry)
{
    SetCellText(row, 0, entry);
    SetCellTag(row, 0, entry);
    SetCellTag(row, 1, mKind.deleteHelp(QString()) + QStringLiteral("  ") + entry);
}

QStringList ServerListbox::Entries() const
{
    QStringList entries;
    for (int row = 0; row < RowCount(); ++row)
        entries << CellTextAt(row, 0);
    return entries;
}

QString ServerListbox::CellTipAt(int row, int column) const
{
    return CellTagAt(row, column).toString();
}

void ServerListbox::FocusAndSelectOnly(int row)
{
    setFocus(Qt::OtherFocusReason);
    clearSelection();
    SetSelectedRowIndex(row);
    // A row of -1 or one past the end has no cell to scroll to.
    if (row >= 0 && row < RowCount())
        scrollTo(model()->index(row, 0));
}

QPoint ServerListbox::DeleteIconPosition(const QSize& cell, const QSize& picture)
{
    // A 16 by 16 picture in a 55 by 20 cell goes to x = 39 / 2 - 15 = 4 and y = 4 / 2 = 2; integer
    // division drops the half.
    return QPoint((cell.width() - picture.width()) / 2 - 15, (cell.height() - picture.height()) / 2);
}

void ServerListbox::mouseDoubleClickEvent(QMouseEvent* event)
{
    ListView::mouseDoubleClickEvent(event);
    emit DoubleClick();
}

void ServerListbox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The list has no action of its own for them: they go on to the window.
        event->ignore();
        return;
    }
    ListView::keyPressEvent(event);
}

void ServerListbox::resizeEvent(QResizeEvent* event)
{
    ListView::resizeEvent(event);
    FitColumnsToViewport();
}

void ServerListbox::showEvent(QShowEvent* event)
{
    ListView::showEvent(event);
    FitColumnsToViewport();
}

void ServerListbox::FitColumnsToViewport()
{
    // Widths of 475 and 55 in a viewport of 500 give an excess of 30, so column 0 shrinks to 445
    // and the icon column keeps its 55.
    const int excess = columnWidth(0) + columnWidth(1) - viewport()->width();
    if (excess > 0)
        setColumnWidth(0, qMax(0, columnWidth(0) - excess));
    // Hiding the scroll bar does not pin its value, so a sideways offset is reset here.
    horizontalScrollBar()->setValue(0);
}

} // namespace tavrin
