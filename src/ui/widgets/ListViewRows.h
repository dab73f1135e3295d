#pragma once

#include "ui/widgets/ListItem.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariant>

namespace tavrin {

// The rows of one ListView as the list box keeps them: cell texts, check boxes, cell tags and
// one row tag (the row's item) per row. Only ListView uses it.
//
// A cell's text is kept as given (Text gives it back so, for an edit or a search) and drawn with
// what would act or hide in it written out: the cells show names from outside (folder labels,
// device names, file names), and a direction override in one would turn its letters around.
//
// A check box changed by the user (through the view) raises cellAction; the same change made
// by code (SetCheck) raises nothing, so a controller that sets a box never hears it back.
class ListViewRows : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ListViewRows(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void SetColumnCount(int count);
    void SetHeadings(const QStringList& headings);
    void SetCheckBoxColumn(int column, bool on);
    bool IsCheckBoxColumn(int column) const;
    void SetColumnAlignment(int column, Qt::Alignment alignment);
    Qt::Alignment ColumnAlignment(int column) const;

    int AppendRow();
    void InsertRow(int row);
    void RemoveRow(int row);
    void RemoveAllRows();

    QString Text(int row, int column) const;
    void SetText(int row, int column, const QString& text);
    bool Check(int row, int column) const;
    void SetCheck(int row, int column, bool checked);
    QVariant CellTag(int row, int column) const;
    void SetCellTag(int row, int column, const QVariant& tag);
    ListItemPtr RowTag(int row) const;
    void SetRowTag(int row, const ListItemPtr& item);

signals:
    // The user changed an editable cell (a check box).
    void cellAction(int row, int column);

private:
    struct Cell {
        QString text;
        QString shown; // the text as drawn
        bool checked = false;
        QVariant tag;
    };
    struct Row {
        QList<Cell> cells;
        ListItemPtr tag;
    };

    bool ValidCell(int row, int column) const;
    Cell& CellAt(int row, int column);

    QList<Row> mRows;
    int mColumns = 1;
    QStringList mHeadings;
    QList<int> mCheckBoxColumns;
    QHash<int, Qt::Alignment> mAlignments;
};

} // namespace tavrin
