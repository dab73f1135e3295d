/*
 * Supplies the discovery-specific dialogs to the shared list panel. The public pointers are
 * aliases of controls the base has already built. Each dialog lives on the stack for one modal run
 * and works on the list itself, so no result is read here.
 */
#include "ui/preferences/DiscoveryServersContainerControl.h"

#include "ui/preferences/AddDiscoveryWindow.h"
#include "ui/preferences/DeleteDiscoveryWindow.h"
#include "ui/preferences/EditDiscoveryWindow.h"
#include "ui/preferences/ServerListKind.h"
#include "ui/preferences/ServerListbox.h"
#include "widgetkit/ModalSeam.h"

namespace tavrin {

DiscoveryServersContainerControl::DiscoveryServersContainerControl(QWidget* parent)
    : ServerListPanel(ServerListKind::Discovery(), parent)
    , DiscoveryServersGroupBox(mGroupBox)
    , AddPushButton(mAddPushButton)
    , DiscoveryServersListbox(mListbox)
{
    setObjectName(QStringLiteral("DiscoveryServersContainer"));
}

void DiscoveryServersContainerControl::OpenAddDialog()
{
    AddDiscoveryWindow dialog(DiscoveryServersListbox, this);
    ModalSeam::Exec(dialog);
}

void DiscoveryServersContainerControl::OpenEditDialog(qint64 row, const QString& original)
{
    EditDiscoveryWindow dialog(DiscoveryServersListbox, this);
    // SetRow must precede Exec: it fills the field and stores the original text that Save compares
    // against.
    dialog.SetRow(row, original);
    ModalSeam::Exec(dialog);
}

void DiscoveryServersContainerControl::OpenDeleteDialog(qint64 row, const QString& original)
{
    DeleteDiscoveryWindow dialog(DiscoveryServersListbox, row, original, this);
    ModalSeam::Exec(dialog);
}

} // namespace tavrin
