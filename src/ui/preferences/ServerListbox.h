#pragma once

#include "ui/widgets/ListView.h"

#include <QPoint>
#include <QSize>

namespace tavrin {

struct ServerListKind;

// The two-column list of one server list: column 0 the entry, column 1 a delete icon. Its rows
// are the list's only copy of the entries. Every row has the same form: the entry in column 0
// and as that cell's tip, the empty text in column 1 and as its tip the list's delete help text,
// two blanks and the entry.
//
// Alternate rows are shaded, without grid lines; the delete icon is drawn 15 points left of the
// cell's centre. Both columns always fit the list, however it is scrolled. A click on a cell
// raises CellClick; any double click, on a row or below the rows, raises DoubleClick. Return and
// Enter are the window's (its default button), not the list's.
class ServerListbox : public ListView {
    Q_OBJECT
public:
    ServerListbox(const ServerListKind& kind, QWidget* parent = nullptr);

    // Appends a row for the entry; returns its index.
    int AppendEntry(const QString& entry);
    // Gives an existing row a new entry and renews both tips; the row keeps its place.
    void SetEntry(int row, const QString& entry);
    // Column 0 of every row, first row first.
    QStringList Entries() const;
    QString CellTipAt(int row, int column) const;
    // Gives the list the focus and makes the row the only selected row.
    void FocusAndSelectOnly(int row);

    // Where the delete icon goes inside its cell.
    static QPoint DeleteIconPosition(const QSize& cell, const QSize& picture);

signals:
    void CellClick(int row, int column);
    void DoubleClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The layout's widths are wider than the rows' area: the entry column gives way, so that
    // the list never scrolls sideways.
    void FitColumnsToViewport();

    const ServerListKind& mKind;
};

} // namespace tavrin
