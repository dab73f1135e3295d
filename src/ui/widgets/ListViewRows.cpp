/*
 * Holds a list's rows in memory and serves them to a Qt table view. A new row has no cells: writes
 * grow its cell list through CellAt as far as the written column, and reads take a missing cell as
 * empty, unchecked and untagged. Row and column changes run between Qt's begin and end calls so
 * that attached views stay in step, while text and check changes are announced with dataChanged.
 * Tags sit beside the shown content and are not served by data(). Check-box columns and alignments
 * are kept by column number, apart from the rows, so clearing the rows leaves them in place.
 */
#include "ui/widgets/ListViewRows.h"

#include "platform/OutsideText.h"

namespace tavrin {

ListViewRows::ListViewRows(QObject* parent)
    : QAbstractTableModel(parent)
{
}

int ListViewRows::rowCount(const QModelIndex& parent) const
{
    // Cells have no children in a table, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(mRows.size());
}

int ListViewRows::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : mColumns;
}

// Tests against the column count, not the row's own cell list, which may be shorter, or longer
// once the column count has been reduced.
bool ListViewRows::ValidCell(int row, int column) const
{
    return row >= 0 && row < mRows.size() && column >= 0 && column < mColumns;
}

// The caller must have passed ValidCell first, as nothing is checked here. Writing column 3 of a
// fresh row appends cells 0 to 3. The reference holds only until the rows or this row's cells are
// changed again.
ListViewRows::Cell& ListViewRows::CellAt(int row, int column)
{
    QList<Cell>& cells = mRows[row].cells;
    while (cells.size() <= column)
        cells.append(Cell{});
    return cells[column];
}

QVariant ListViewRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !ValidCell(index.row(), index.column()))
        return {};
    const QList<Cell>& cells = mRows.at(index.row()).cells;
    const Cell* cell = index.column() < cells.size() ? &cells.at(index.column()) : nullptr;
    switch (role) {
    case Qt::DisplayRole:
        // A check-box column shows no text even if one was set; Text() still returns it.
        return IsCheckBoxColumn(index.column()) || !cell ? QVariant() : QVariant(cell->shown);
    case Qt::CheckStateRole:
        if (IsCheckBoxColumn(index.column()))
            return cell && cell->checked ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        return int(ColumnAlignment(index.column()));
    default:
        return {};
    }
}

bool ListViewRows::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Only the view calls this, for a check box the user clicked.
    if (role != Qt::CheckStateRole || !index.isValid() || !IsCheckBoxColumn(index.column())
        || !ValidCell(index.row(), index.column()))
        return false;
    // Only Qt::Checked ticks the box; a partially checked value is stored as unchecked.
    CellAt(index.row(), index.column()).checked = value.toInt() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    // Raised after the new state is stored, so a handler that calls Check reads the flipped value.
    emit cellAction(index.row(), index.column());
    return true;
}

Qt::ItemFlags ListViewRows::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (IsCheckBoxColumn(index.column()))
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant ListViewRows::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    // A column without a heading gets an empty one, not the section number that Qt's base model
    // would give.
    if (role == Qt::DisplayRole)
        return section < mHeadings.size() ? mHeadings.at(section) : QString();
    // The first click on a heading always asks for the ascending order.
    if (role == Qt::InitialSortOrderRole)
        return int(Qt::AscendingOrder);
    return {};
}

void ListViewRows::SetColumnCount(int count)
{
    count = qMax(1, count);
    if (count == mColumns)
        return;
    // The reset makes a view drop its selection, hence the early return for an equal count. Cells
    // are not trimmed: going from 5 columns to 3 and back to 5 brings the old texts of columns 3
    // and 4 back.
    beginResetModel();
    mColumns = count;
    endResetModel();
}

void ListViewRows::SetHeadings(const QStringList& headings)
{
    mHeadings = headings;
    emit headerDataChanged(Qt::Horizontal, 0, mColumns - 1);
}

void ListViewRows::SetCheckBoxColumn(int column, bool on)
{
    if (on && !mCheckBoxColumns.contains(column))
        mCheckBoxColumns.append(column);
    if (!on)
        mCheckBoxColumns.removeAll(column);
    // Sent without a role list, which Qt takes as any role: both the text and the box of a cell
    // depend on the column's type.
    if (!mRows.isEmpty())
        emit dataChanged(index(0, 0), index(int(mRows.size()) - 1, mColumns - 1));
}

bool ListViewRows::IsCheckBoxColumn(int column) const
{
    return mCheckBoxColumns.contains(column);
}

void ListViewRows::SetColumnAlignment(int column, Qt::Alignment alignment)
{
    mAlignments.insert(column, alignment);
    if (!mRows.isEmpty())
        emit dataChanged(index(0, column), index(int(mRows.size()) - 1, column), {Qt::TextAlignmentRole});
}

Qt::Alignment ListViewRows::ColumnAlignment(int column) const
{
    return mAlignments.value(column, Qt::AlignLeft | Qt::AlignVCenter);
}

int ListViewRows::AppendRow()
{
    const int row = int(mRows.size());
    beginInsertRows({}, row, row);
    mRows.append(Row{});
    endInsertRows();
    return row;
}

void ListViewRows::InsertRow(int row)
{
    // Out-of-range positions are clamped, whereas RemoveRow ignores them: with 3 rows, -1 inserts
    // at 0 and 9 appends at 3. This must come before beginInsertRows, which has to announce the
    // real position.
    row = qBound(0, row, int(mRows.size()));
    beginInsertRows({}, row, row);
    mRows.insert(row, Row{});
    endInsertRows();
}

void ListViewRows::RemoveRow(int row)
{
    if (row < 0 || row >= mRows.size())
        return;
    beginRemoveRows({}, row, row);
    mRows.removeAt(row);
    endRemoveRows();
}

void ListViewRows::RemoveAllRows()
{
    beginResetModel();
    mRows.clear();
    endResetModel();
}

QString ListViewRows::Text(int row, int column) const
{
    if (!ValidCell(row, column))
        return {};
    const QList<Cell>& cells = mRows.at(row).cells;
    return column < cells.size() ? cells.at(column).text : QString();
}

void ListViewRows::SetText(int row, int column, const QString& text)
{
    if (!ValidCell(row, column))
        return;
    Cell& cell = CellAt(row, column);
    // The text as set stays in cell.text for Text(); only this second form is drawn.
    cell.text = text;
    // Made once here rather than at every paint: the list is drawn far more often than filled.
    cell.shown = OutsideText::OnItsOwn(text);
    emit dataChanged(index(row, column), index(row, column), {Qt::DisplayRole});
}

bool ListViewRows::Check(int row, int column) const
{
    if (!ValidCell(row, column))
        return false;
    const QList<Cell>& cells = mRows.at(row).cells;
    return column < cells.size() && cells.at(column).checked;
}

void ListViewRows::SetCheck(int row, int column, bool checked)
{
    if (!ValidCell(row, column))
        return;
    CellAt(row, column).checked = checked;
    emit dataChanged(index(row, column), index(row, column), {Qt::CheckStateRole});
}

QVariant ListViewRows::CellTag(int row, int column) const
{
    if (!ValidCell(row, column))
        return {};
    const QList<Cell>& cells = mRows.at(row).cells;
    return column < cells.size() ? cells.at(column).tag : QVariant();
}

void ListViewRows::SetCellTag(int row, int column, const QVariant& tag)
{
    // No dataChanged here, since no role of data() depends on a tag.
    if (ValidCell(row, column))
        CellAt(row, column).tag = tag;
}

ListItemPtr ListViewRows::RowTag(int row) const
{
    return row >= 0 && row < mRows.size() ? mRows.at(row).tag : nullptr;
}

void ListViewRows::SetRowTag(int row, const ListItemPtr& item)
{
    // The tag is part of the row, so it moves along when rows above are inserted or removed.
    if (row >= 0 && row < mRows.size())
        mRows[row].tag = item;
}

} // namespace tavrin
