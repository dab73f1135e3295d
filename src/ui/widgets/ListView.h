#pragma once

#include "ui/widgets/ListItem.h"

#include <QPointer>
#include <QStringList>
#include <QTableView>

#include <functional>

class QMenu;
class QPainter;

namespace tavrin {

class ListController;
class ListViewRows;

// The list box of every list: a multi-column table of rows that hands what the user does to
// its controller and decides nothing itself.
//
//  - Return, Enter or Space with a row selected, and a double click with a row selected, call
//    controller->HandleRowActionRequest(selected row); the key is consumed.
//  - A context menu (asked for while a row is selected) is built by
//    controller->ConstructContextMenu(menu, row, column) for the cell under the pointer; the
//    chosen action goes to controller->HandleContextMenuSelection(action, same row, column).
//    The menu pops up without a nested event loop; ContextMenu() gives it while it is open.
//  - A header click, while allowSorting is true, calls controller->HandleSortRequest(column,
//    direction) with the header's direction after the click (1 ascending, -1 descending). The
//    view never reorders its rows: the controller sorts its model and repopulates.
//  - While showCellTips is true, the pointer entering another cell asks
//    controller->HandleCellTipRequest(row, column) and shows a non-empty Content as a plain-text
//    tooltip at the column's left edge (+ XOffset, but never left of the rows), where Qt opens
//    tips just below the pointer; a YOffset moves it by what the offset exceeds one row height.
//    Leaving the list hides the tip, and coming back onto the same cell shows it again. Away
//    from the rows the view's own help tag (SetHelpTag) shows instead. While a cell's tip shows,
//    TipFollowsRow(its row) asks for it again and shows what it says now in the same place.
// A view without a controller ignores these actions. A failure thrown by the controller is
// caught here and traced; it never leaves the Qt event.
//
// Cells: texts are shown as plain text, what would act or hide in them written out (CellTextAt
// gives them as set); check-box columns (SetColumnType) show a box that the
// user toggles with a click anywhere in the cell, which raises CellAction(row, column). Setting a
// box from code (SetCellCheck) raises nothing. Each row carries its item as the row tag.
class ListView : public QTableView {
    Q_OBJECT
public:
    enum class ColumnType { Default, CheckBox };

    explicit ListView(QWidget* parent = nullptr);
    ~ListView() override;

    // The bound controller; set by whoever binds the list. The one set last gets the actions.
    QPointer<ListController> controller;
    // Header clicks become sort requests.
    bool allowSorting = true;
    // Cell tips are asked for and shown.
    bool showCellTips = true;
    // The cell whose tip was asked for last; -1 while the pointer is over no row or has left
    // the list.
    qint64 currentRow = -1;
    qint64 currentCol = -1;

    // Columns.
    void SetColumnCount(int count);
    int ColumnCount() const;
    void SetHeadings(const QStringList& headings);
    // Comma-separated widths: "45" pixels (or more, as the heading needs), "7%" of the list's
    // width, "*" the remaining width.
    // Columns without an entry share the remaining width. The user cannot resize them unless
    // SetColumnsResizable says so.
    void SetColumnWidths(const QString& widths);
    // Lets the user drag the column borders. The widths above hold until the user has sized a
    // column; from then on the user's widths stay, whatever size the list is given.
    void SetColumnsResizable(bool resizable);
    void SetColumnType(int column, ColumnType type);
    ColumnType ColumnTypeOf(int column) const;
    // How the column's texts are aligned in their cells (left and vertically centred by default).
    void SetColumnAlignment(int column, Qt::Alignment alignment);
    Qt::Alignment ColumnAlignment(int column) const;
    void SetDefaultRowHeight(int height);
    int RowHeight() const;
    void SetHeaderVisible(bool visible);

    // Rows.
    int AddRow();
    void InsertRow(int row);
    void RemoveRow(int row);
    void DeleteAllRows();
    int RowCount() const;
    int LastRowIndex() const;
    int LastColumnIndex() const;
    int LastAddedRowIndex() const;

    // Cells and tags.
    QString CellTextAt(int row, int column) const;
    void SetCellText(int row, int column, const QString& text);
    bool CellCheckAt(int row, int column) const;
    void SetCellCheck(int row, int column, bool checked);
    QVariant CellTagAt(int row, int column) const;
    void SetCellTag(int row, int column, const QVariant& tag);
    ListItemPtr RowTagAt(int row) const;
    void SetRowTag(int row, const ListItemPtr& item);

    // Selection (one row at a time; -1 for none).
    int SelectedRowIndex() const;
    void SetSelectedRowIndex(int row);
    int SelectedRowCount() const;

    // The colours a row's content is drawn on and in: the selection's while the row is selected,
    // else the list's base and text.
    QColor RowBackdrop(int row) const;
    QColor RowInk(int row) const;

    // Geometry, in the coordinates of the rows' area (viewport); -1 when beyond.
    int RowAt(int y) const;
    int ColumnAt(int x) const;
    // The header's sort direction of the column: 1 ascending, -1 descending, 0 none.
    int HeaderSortDirection(int column) const;

    // The view's own help tag, shown away from the rows.
    QString HelpTag() const { return toolTipText; }
    void SetHelpTag(const QString& text);

    // The screen x of the column's left edge.
    virtual qint64 LeftBound(qint64 column) const;
    // Shows, moves or hides the cell tip for the pointer at x, y of the rows' area.
    virtual void ShowTip(qint64 x, qint64 y);
    // The row's state changed: a cell tip that shows for it is asked for again and shows its new
    // text where it stands (hidden when there is none now). Nothing is asked while no tip of this
    // row shows.
    void TipFollowsRow(int row);
    // Where (the screen position handed to Qt) and what the last cell tip was shown.
    QPoint LastTipPosition() const { return mLastTipPosition; }
    QString LastTipText() const { return mLastTipText; }

    // The context menu while it is open, else nullptr.
    QMenu* ContextMenu() const;

    // Cell painting handlers of the window, called for every painted cell. A background handler
    // paints under the selection highlight and the content; a text handler paints after the
    // cell's content. Answering true from a text handler stops the cell's text from being drawn.
    using CellPaintHandler = std::function<bool(QPainter& painter, int row, int column, const QRect& cell)>;
    CellPaintHandler CellBackgroundPaint;
    CellPaintHandler CellTextPaint;

    // Escapes text for a tooltip so that it is always shown as plain text, with what would act
    // or hide in each of its lines written out (tips hold names from outside).
    static QString PlainTip(const QString& text);
    // The same for a text whose outside parts were written out where they came in (OutsideText):
    // escaped for the tip only, so that the writer's own marks are never written out again.
    static QString WrittenTip(const QString& text);

signals:
    // Raised once, when the view is first shown.
    void Open();
    // The user changed a check-box cell (already flipped).
    void CellAction(int row, int column);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    qint64 rowForContextMenu = 0;
    qint64 columnForContextMenu = 0;
    QString toolTipText;

private:
    void OnHeaderPressed(int column);
    void OnHeaderClicked(int column);
    void ApplyColumnWidths();
    // The width that shows the column's heading whole; 0 with no heading shown.
    int HeadingWidth(int column) const;
    void HideTip();
    // Shows the text as the tip of the cell, at mLastTipPosition.
    void ShowCellTip(int row, int column, const QString& text);
    // Moves the tip Qt has just shown back over the rows when Qt put it left of them.
    void KeepTipOverRows(int listLeft);
    // The tip's rich text with the given CSS white-space rule.
    static QString EscapedTip(const QString& text, const QString& whiteSpace, bool written = false);
    // Runs a call into the controller; a failure is traced instead of leaving the event.
    void Forward(const char* where, const std::function<void()>& call);

    ListViewRows* mRows = nullptr;
    int mLastAdded = -1;
    QStringList mColumnWidths;
    bool mColumnsResizable = false;
    bool mUserSizedColumns = false;
    bool mApplyingWidths = false;
    bool mOpened = false;
    int mIndicatorSection = -1;
    Qt::SortOrder mIndicatorOrder = Qt::AscendingOrder;
    QPointer<QMenu> mContextMenu;
    QPoint mLastTipPosition;
    QString mLastTipText;
    // The tip's text as Qt holds it while it shows: another tip shown since is not this one.
    QString mShownTip;
};

} // namespace tavrin
