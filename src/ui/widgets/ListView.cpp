#include "ui/widgets/ListView.h"

#include "base/App.h"
#include "platform/OutsideText.h"
#include "common/RuntimeException.h"
#include "ui/widgets/ListCellDelegate.h"
#include "ui/widgets/ListController.h"
#include "ui/widgets/ListViewRows.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QScopedValueRollback>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTextDocument>
#include <QPainter>
#include <QPaintEvent>
#include <QToolTip>

#include <algorithm>

namespace tavrin {

ListView::ListView(QWidget* parent)
    : QTableView(parent)
    , mRows(new ListViewRows(this))
{
    setModel(mRows);
    setItemDelegate(new ListCellDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(20);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setStretchLastSection(true);
    viewport()->setMouseTracking(true);
    connect(horizontalHeader(), &QHeaderView::sectionPressed, this, &ListView::OnHeaderPressed);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &ListView::OnHeaderClicked);
    connect(mRows, &ListViewRows::cellAction, this, &ListView::CellAction);
}

ListView::~ListView() = default;

// ---- columns ----------------------------------------------------------------------------------

void ListView::SetColumnCount(int count)
{
    mRows->SetColumnCount(count);
    ApplyColumnWidths();
}

int ListView::ColumnCount() const
{
    return mRows->columnCount();
}

void ListView::SetHeadings(const QStringList& headings)
{
    mRows->SetHeadings(headings);
    ApplyColumnWidths();
}

void ListView::SetColumnWidths(const QString& widths)
{
    mColumnWidths.clear();
    for (const QString& part : widths.split(QLatin1Char(','), Qt::SkipEmptyParts))
        mColumnWidths.append(part.trimmed());
    horizontalHeader()->setStretchLastSection(mColumnWidths.isEmpty());
    ApplyColumnWidths();
}

void ListView::SetColumnsResizable(bool resizable)
{
    // One watch of the user's sizing, however often this is called.
    disconnect(horizontalHeader(), &QHeaderView::sectionResized, this, nullptr);
    if (resizable) {
        connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
            if (!mApplyingWidths)
                mUserSizedColumns = true;
        });
    }
    mColumnsResizable = resizable;
    horizontalHeader()->setSectionResizeMode(resizable ? QHeaderView::Interactive : QHeaderView::Fixed);
}

void ListView::ApplyColumnWidths()
{
    const int columns = ColumnCount();
    if (mColumnWidths.isEmpty() || (mColumnsResizable && mUserSizedColumns))
        return;
    const QScopedValueRollback<bool> applying(mApplyingWidths, true);
    const int total = viewport()->width();
    QList<int> widths(columns, -1);
    int used = 0;
    int flexible = 0;
    for (int c = 0; c < columns; ++c) {
        const QString spec = c < mColumnWidths.size() ? mColumnWidths.at(c) : QStringLiteral("*");
        bool ok = false;
        if (spec.endsWith(QLatin1Char('%'))) {
            const double percent = spec.chopped(1).toDouble(&ok);
            if (ok)
                widths[c] = qMax(0, int(total * percent / 100.0));
        } else if (spec != QLatin1String("*")) {
            const int pixels = spec.toInt(&ok);
            if (ok)
                widths[c] = std::max({0, pixels, HeadingWidth(c)});
        }
        if (widths[c] < 0)
            ++flexible;
        else
            used += widths[c];
    }
    const int rest = flexible > 0 ? qMax(0, total - used) / flexible : 0;
    for (int c = 0; c < columns; ++c)
        setColumnWidth(c, widths[c] < 0 ? rest : widths[c]);
}

int ListView::HeadingWidth(int column) const
{
    // A column given in pixels still shows its heading whole, whatever the style and font.
    const QHeaderView* header = horizontalHeader();
    const QString heading = mRows->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    if (header->isHidden() || heading.isEmpty())
        return 0;
    QStyleOptionHeader option;
    option.initFrom(header);
    option.orientation = Qt::Horizontal;
    option.section = column;
    option.text = heading;
    return header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header).width();
}

void ListView::SetColumnType(int column, ColumnType type)
{
    mRows->SetCheckBoxColumn(column, type == ColumnType::CheckBox);
}

ListView::ColumnType ListView::ColumnTypeOf(int column) const
{
    return mRows->IsCheckBoxColumn(column) ? ColumnType::CheckBox : ColumnType::Default;
}

void ListView::SetColumnAlignment(int column, Qt::Alignment alignment)
{
    mRows->SetColumnAlignment(column, alignment);
}

Qt::Alignment ListView::ColumnAlignment(int column) const
{
    return mRows->ColumnAlignment(column);
}

void ListView::SetDefaultRowHeight(int height)
{
    verticalHeader()->setMinimumSectionSize(qMin(height, verticalHeader()->minimumSectionSize()));
    verticalHeader()->setDefaultSectionSize(height);
}

int ListView::RowHeight() const
{
    return verticalHeader()->defaultSectionSize();
}

void ListView::SetHeaderVisible(bool visible)
{
    horizontalHeader()->setVisible(visible);
    ApplyColumnWidths();
}

// ---- rows -------------------------------------------------------------------------------------

int ListView::AddRow()
{
    mLastAdded = mRows->AppendRow();
    return mLastAdded;
}

void ListView::InsertRow(int row)
{
    mRows->InsertRow(row);
    mLastAdded = qBound(0, row, LastRowIndex());
}

void ListView::RemoveRow(int row)
{
    mRows->RemoveRow(row);
}

void ListView::DeleteAllRows()
{
    mRows->RemoveAllRows();
    mLastAdded = -1;
}

int ListView::RowCount() const
{
    return mRows->rowCount();
}

int ListView::LastRowIndex() const
{
    return RowCount() - 1;
}

int ListView::LastColumnIndex() const
{
    return ColumnCount() - 1;
}

int ListView::LastAddedRowIndex() const
{
    return mLastAdded;
}

QString ListView::CellTextAt(int row, int column) const
{
    return mRows->Text(row, column);
}

void ListView::SetCellText(int row, int column, const QString& text)
{
    mRows->SetText(row, column, text);
}

bool ListView::CellCheckAt(int row, int column) const
{
    return mRows->Check(row, column);
}

void ListView::SetCellCheck(int row, int column, bool checked)
{
    mRows->SetCheck(row, column, checked);
}

QVariant ListView::CellTagAt(int row, int column) const
{
    return mRows->CellTag(row, column);
}

void ListView::SetCellTag(int row, int column, const QVariant& tag)
{
    mRows->SetCellTag(row, column, tag);
}

ListItemPtr ListView::RowTagAt(int row) const
{
    return mRows->RowTag(row);
}

void ListView::SetRowTag(int row, const ListItemPtr& item)
{
    mRows->SetRowTag(row, item);
}

// ---- selection and geometry -------------------------------------------------------------------

int ListView::SelectedRowIndex() const
{
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void ListView::SetSelectedRowIndex(int row)
{
    if (row < 0 || row > LastRowIndex()) {
        clearSelection();
        return;
    }
    selectRow(row);
}

int ListView::SelectedRowCount() const
{
    return selectionModel() ? int(selectionModel()->selectedRows().size()) : 0;
}

QColor ListView::RowBackdrop(int row) const
{
    const QPalette::ColorGroup group = isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    const bool selected = selectionModel() && selectionModel()->isRowSelected(row, QModelIndex());
    return palette().color(group, selected ? QPalette::Highlight : QPalette::Base);
}

QColor ListView::RowInk(int row) const
{
    const QPalette::ColorGroup group = isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    const bool selected = selectionModel() && selectionModel()->isRowSelected(row, QModelIndex());
    return palette().color(group, selected ? QPalette::HighlightedText : QPalette::Text);
}

int ListView::RowAt(int y) const
{
    return rowAt(y);
}

int ListView::ColumnAt(int x) const
{
    return columnAt(x);
}

int ListView::HeaderSortDirection(int column) const
{
    const QHeaderView* header = horizontalHeader();
    if (header->sortIndicatorSection() != column)
        return 0;
    return header->sortIndicatorOrder() == Qt::AscendingOrder ? 1 : -1;
}

void ListView::SetHelpTag(const QString& text)
{
    toolTipText = text;
    setToolTip(text);
}

QString ListView::PlainTip(const QString& text)
{
    return EscapedTip(text, QStringLiteral("pre"));
}

QString ListView::WrittenTip(const QString& text)
{
    return EscapedTip(text, QStringLiteral("pre"), true);
}

QString ListView::EscapedTip(const QString& text, const QString& whiteSpace, bool written)
{
    if (text.isEmpty())
        return QString();
    // Tips are shown as rich text (the tip decides by guessing), so the text is escaped; its lines
    // are kept as given and, unless the tip has no room for them, never wrapped, so an ID or a
    // path shows whole. Tips hold names from outside: what would act or hide in a line is
    // written out, once.
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList escaped = lines.split(QLatin1Char('\n'));
    for (QString& line : escaped)
        line = (written ? line : OutsideText::OnItsOwn(line)).toHtmlEscaped();
    return QStringLiteral("<p style=\"white-space:") + whiteSpace + QStringLiteral("\">") + escaped.join(QStringLiteral("<br>"))
           + QStringLiteral("</p>");
}

qint64 ListView::LeftBound(qint64 column) const
{
    qint64 x = mapToGlobal(QPoint(0, 0)).x();
    for (int c = 0; c < column && c < ColumnCount(); ++c)
        x += columnWidth(c);
    return x;
}

QMenu* ListView::ContextMenu() const
{
    return mContextMenu && mContextMenu->isVisible() ? mContextMenu.data() : nullptr;
}

// ---- forwarding -------------------------------------------------------------------------------

void ListView::Forward(const char* where, const std::function<void()>& call)
{
    try {
        call();
    } catch (const RuntimeException& e) {
        App::tracelog(QStringLiteral("ERROR: ") + e.Message() + QStringLiteral(" in ") + QLatin1String(where));
    } catch (const std::exception& e) {
        App::tracelog(QStringLiteral("ERROR: ") + QString::fromUtf8(e.what()) + QStringLiteral(" in ")
                      + QLatin1String(where));
    }
}

void ListView::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool action = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    const int row = SelectedRowIndex();
    if (action && row >= 0 && controller) {
        event->accept();
        Forward("ListView.KeyDown", [&] { controller->HandleRowActionRequest(row); });
        return;
    }
    QTableView::keyPressEvent(event);
}

void ListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    const int row = SelectedRowIndex();
    if (row >= 0 && row <= LastRowIndex() && controller)
        Forward("ListView.DoubleClick", [&] { controller->HandleRowActionRequest(row); });
}

void ListView::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    if (SelectedRowCount() == 0 || !controller)
        return;
    rowForContextMenu = RowAt(event->pos().y());
    columnForContextMenu = ColumnAt(event->pos().x());
    if (mContextMenu)
        mContextMenu->deleteLater();
    auto* menu = new QMenu(this);
    mContextMenu = menu;
    Forward("ListView.ConstructContextualMenu",
            [&] { controller->ConstructContextMenu(*menu, rowForContextMenu, columnForContextMenu); });
    if (menu->isEmpty()) {
        menu->deleteLater();
        return;
    }
    // A command may ask a modal question, whose nested event loop would otherwise run while the
    // menu is still inside its own signal: the command runs once the menu has returned. The menu
    // (and so the chosen action) lives until the next context menu replaces it.
    connect(menu, &QMenu::triggered, this, [this](QAction* chosen) {
        const QPointer<QAction> action = chosen;
        const qint64 row = rowForContextMenu;
        const qint64 column = columnForContextMenu;
        QTimer::singleShot(0, this, [this, action, row, column] {
            if (controller && action)
                Forward("ListView.ContextualMenuAction",
                        [&] { controller->HandleContextMenuSelection(action, row, column); });
        });
    });
    menu->popup(event->globalPos());
}

void ListView::OnHeaderPressed(int)
{
    mIndicatorSection = horizontalHeader()->sortIndicatorSection();
    mIndicatorOrder = horizontalHeader()->sortIndicatorOrder();
}

void ListView::OnHeaderClicked(int column)
{
    if (!allowSorting) {
        // Nothing changes, not even the header's arrow.
        horizontalHeader()->setSortIndicator(mIndicatorSection, mIndicatorOrder);
        return;
    }
    if (!controller)
        return;
    const int direction = HeaderSortDirection(column);
    Forward("ListView.HeaderPressed", [&] { controller->HandleSortRequest(column, direction); });
}

void ListView::mouseMoveEvent(QMouseEvent* event)
{
    QTableView::mouseMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    ShowTip(pos.x(), pos.y());
}

void ListView::HideTip()
{
    QToolTip::hideText();
}

void ListView::ShowTip(qint64 x, qint64 y)
{
    if (!showCellTips)
        return;
    const int row = RowAt(int(y));
    const int column = ColumnAt(int(x));
    if (row < 0) {
        HideTip();
        currentRow = -1;
        currentCol = -1;
        setToolTip(toolTipText);
        return;
    }
    setToolTip(QString());
    if (row == currentRow && column == currentCol)
        return;
    currentRow = row;
    currentCol = column;
    if (!controller)
        return;
    CellTip* tip = nullptr;
    Forward("ListView.ShowTip", [&] { tip = controller->HandleCellTipRequest(row, column); });
    if (!tip || tip->Content.isEmpty())
        return;
    qint64 left = LeftBound(column);
    if (tip->XOffset != 0)
        left += tip->XOffset;
    // A tip stands over the list it explains: an offset never takes it left of the rows.
    left = qMax(left, qint64(mapToGlobal(QPoint(0, 0)).x()));
    // Qt opens a tip a pointer's height below the point it is given, which already stands for the
    // usual row below the pointer: only what an offset asks beyond one row is added, or the tip
    // would stand beside a row further down than the one pointed at.
    qint64 top = viewport()->mapToGlobal(QPoint(int(x), int(y))).y();
    if (tip->YOffset != 0)
        top += tip->YOffset - RowHeight();
    mLastTipPosition = QPoint(int(left), int(top));
    ShowCellTip(row, column, tip->Content);
}

void ListView::ShowCellTip(int row, int column, const QString& text)
{
    mLastTipText = text;
    // The cell is the tip's area: Qt moves a tip of the same text that is still showing only when
    // the pointer has left its area, so the next cell's tip would otherwise stay by this row.
    const QRect cell = column < 0 ? QRect() : visualRect(model()->index(row, column));
    const QRect area = cell.isNull() ? QRect() : QRect(viewport()->mapTo(this, cell.topLeft()), cell.size());
    QToolTip::showText(mLastTipPosition, PlainTip(text), this, area);
    KeepTipOverRows(mapToGlobal(QPoint(0, 0)).x());
    mShownTip = QToolTip::text();
}

void ListView::TipFollowsRow(int row)
{
    // Rows change on every busy stream's events; only the one whose tip shows costs anything.
    if (row != currentRow || row < 0 || mLastTipText.isEmpty() || !controller || !QToolTip::isVisible()
        || QToolTip::text() != mShownTip)
        return;
    CellTip* tip = nullptr;
    Forward("ListView.TipFollowsRow", [&] { tip = controller->HandleCellTipRequest(row, currentCol); });
    const QString text = tip ? tip->Content : QString();
    if (text == mLastTipText)
        return;
    if (text.isEmpty()) {
        mLastTipText.clear();
        HideTip();
        return;
    }
    ShowCellTip(row, int(currentCol), text);
}

void ListView::KeepTipOverRows(int listLeft)
{
    // Qt puts a tip that would run over the screen's right edge a whole tip's width to the left of
    // the point it is given: beside a list near that edge, over what lies left of the list. Such a
    // tip is moved back to end at the screen's edge; one wider than the room from the list to that
    // edge wraps its lines there.
    // Qt keeps one tip; the one it closed last may linger, hidden, until it is deleted. Not
    // hidden is also a tip that is still fading in.
    QLabel* shown = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isHidden() && widget->objectName() == QLatin1String("qtooltip_label"))
            shown = qobject_cast<QLabel*>(widget);
    }
    if (!shown || shown->x() >= listLeft || !shown->screen())
        return;
    const QRect screen = shown->screen()->geometry();
    const int right = screen.x() + screen.width();
    // A frame the platform may draw around the tip takes room too.
    const int frame = shown->frameGeometry().width() - shown->width();
    const int room = right - listLeft - frame;
    if (room <= 0)
        return;
    if (shown->width() > room) {
        shown->setText(EscapedTip(mLastTipText, QStringLiteral("pre-wrap")));
        shown->setWordWrap(true);
        shown->resize(room, shown->heightForWidth(room));
    }
    const QRect framed = shown->frameGeometry();
    const int top = qBound(screen.y(), framed.y(), qMax(screen.y(), screen.y() + screen.height() - framed.height()));
    shown->move(qMax(listLeft, right - framed.width()), top);
}

bool ListView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Leave:
        HideTip();
        setToolTip(QString());
        // The tip is gone with the pointer: coming back onto the same cell shows it again.
        currentRow = -1;
        currentCol = -1;
        break;
    case QEvent::ToolTip: {
        // Over the rows the cell tips rule; elsewhere the view's help tag shows.
        const auto* help = static_cast<QHelpEvent*>(event);
        if (RowAt(help->pos().y()) < 0 && !toolTipText.isEmpty())
            QToolTip::showText(help->globalPos(), PlainTip(toolTipText), this);
        return true;
    }
    default:
        break;
    }
    return QTableView::viewportEvent(event);
}

void ListView::showEvent(QShowEvent* event)
{
    QTableView::showEvent(event);
    ApplyColumnWidths();
    if (!mOpened) {
        mOpened = true;
        if (toolTipText.isEmpty())
            toolTipText = toolTip();
        emit Open();
    }
}

void ListView::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    if (!CellBackgroundPaint || ColumnCount() == 0)
        return;
    // The room below the last row gets the row backgrounds too, as if rows went on, so that a
    // striped list stays striped to its bottom.
    const int rows = RowCount();
    int top = 0;
    if (rows > 0) {
        const int last = rows - 1;
        top = rowViewportPosition(last) + rowHeight(last);
    }
    const int height = qMax(1, RowHeight());
    if (top >= viewport()->height())
        return;
    QPainter painter(viewport());
    painter.setClipRegion(event->region());
    for (int row = rows, y = top; y < viewport()->height(); ++row, y += height) {
        for (int column = 0; column < ColumnCount(); ++column) {
            const QRect cell(columnViewportPosition(column), y, columnWidth(column), height);
            painter.save();
            CellBackgroundPaint(painter, row, column, cell);
            painter.restore();
        }
    }
}

void ListView::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    // Another font or style measures the headings again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        ApplyColumnWidths();
}

void ListView::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    ApplyColumnWidths();
}

} // namespace tavrin
