/*
 * Lays out the group box, Add button and list from a ServerListKind and turns their signals into
 * calls that open the add, edit and delete dialogs, which derived panels supply. A cell click
 * records its row and column; the double click handler receives no cell and works from that
 * record. Edit and delete both check the row before reading its text.
 */
#include "ui/preferences/ServerListPanel.h"

#include "base/App.h"
#include "ui/preferences/ServerListKind.h"
#include "ui/preferences/ServerListbox.h"
#include "ui/widgets/Extensions.h"

#include <QGroupBox>
#include <QPushButton>

namespace tavrin {

// The button and the list take mGroupBox as parent, so it must stay declared before them.
ServerListPanel::ServerListPanel(const ServerListKind& kind, QWidget* parent)
    : QWidget(parent)
    , mGroupBox(new QGroupBox(kind.groupCaption, this))
    , mAddPushButton(new QPushButton(QStringLiteral("Add Server"), mGroupBox))
    , mListbox(new ServerListbox(kind, mGroupBox))
{
    setFixedSize(kind.panelSize);
    mGroupBox->setObjectName(kind.groupBoxName);
    mGroupBox->setGeometry(QRect(QPoint(0, 0), kind.panelSize));
    mAddPushButton->setObjectName(QStringLiteral("AddPushButton"));
    mAddPushButton->setGeometry(20, kind.addTop, 111, 20);
    // Inside a dialog Qt makes push buttons auto-default; with this off, Return does not open the
    // add dialog from here.
    mAddPushButton->setAutoDefault(false);
    mAddPushButton->setDefault(false);
    mAddPushButton->setToolTip(kind.addHelp(QString()));
    mListbox->setGeometry(20, kind.listTop, 520, 78);
    setTabOrder(mAddPushButton, mListbox);

    connect(mAddPushButton, &QPushButton::clicked, this, [this] { App::RunGuarded([this] { AddPushButton_Action(); }); });
    connect(mListbox, &ServerListbox::CellClick, this,
            [this](int row, int column) { App::RunGuarded([=, this] { Listbox_CellClick(row, column); }); });
    connect(mListbox, &ServerListbox::DoubleClick, this, [this] { App::RunGuarded([this] { Listbox_DoubleClick(); }); });
}

ServerListPanel::~ServerListPanel() = default;

QStringList ServerListPanel::GetContents() const
{
    return mListbox->Entries();
}

void ServerListPanel::AppendEntry(const QString& entry)
{
    mListbox->AppendEntry(entry);
}

void ServerListPanel::AddPushButton_Action()
{
    OpenAddDialog();
}

void ServerListPanel::Listbox_CellClick(int row, int column)
{
    // Recorded before any dialog opens, since a later double click depends on it: a click at row
    // 2, column 1 stores both and asks to delete row 2.
    mRow = row;
    mColumn = column;
    if (column == 1)
        OpenDeleteDialogFor(mRow);
}

void ServerListPanel::Listbox_DoubleClick()
{
    if (mColumn == 1) {
        OpenDeleteDialogFor(mRow);
        return;
    }
    // The record can outlast its row, for example after the last row was deleted, and then nothing
    // opens.
    if (Extensions::RowOutOfBounds(mListbox, mRow))
        return;
    OpenEditDialog(mRow, mListbox->CellTextAt(int(mRow), 0));
}

void ServerListPanel::OpenDeleteDialogFor(qint64 row)
{
    if (Extensions::RowOutOfBounds(mListbox, row))
        return;
    // Passes the row's column 0 text along with its index, so the dialog knows which entry was
    // meant.
    OpenDeleteDialog(row, mListbox->CellTextAt(int(row), 0));
}

} // namespace tavrin
