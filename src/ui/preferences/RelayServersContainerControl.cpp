/*
 * Adds a check box and a separator line to the shared server list panel and opens the relay
 * dialogs for it. The base class handles the clicks and calls the three Open methods; each builds
 * its dialog on the stack and gives it the list to change, so the dialog is destroyed when the
 * method returns.
 */
#include "ui/preferences/RelayServersContainerControl.h"

#include "common/LocalizedConstants.h"
#include "ui/preferences/AddRelayWindow.h"
#include "ui/preferences/DeleteRelayWindow.h"
#include "ui/preferences/EditRelayWindow.h"
#include "ui/preferences/ServerListKind.h"
#include "ui/preferences/ServerListbox.h"
#include "widgetkit/ModalSeam.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>

namespace tavrin {

// The first three pointers alias widgets that the base constructor has already created; only the
// check box and the separator are new, and both go into the base's group box.
RelayServersContainerControl::RelayServersContainerControl(QWidget* parent)
    : ServerListPanel(ServerListKind::Relay(), parent)
    , RelayServersGroupBox(mGroupBox)
    , AddPushButton(mAddPushButton)
    , RelayServersListbox(mListbox)
    , EnableRelaysCheckBox(new QCheckBox(QStringLiteral(" Enable Relay Servers"), mGroupBox))
    , RelaysSeparator(new QFrame(mGroupBox))
{
    setObjectName(QStringLiteral("RelayServersContainer"));
    EnableRelaysCheckBox->setObjectName(QStringLiteral("EnableRelaysCheckBox"));
    EnableRelaysCheckBox->setGeometry(20, 24, 520, 20);
    EnableRelaysCheckBox->setToolTip(kEnableRelayServersHelpLS());
    RelaysSeparator->setObjectName(QStringLiteral("Separator1"));
    RelaysSeparator->setFrameShape(QFrame::HLine);
    RelaysSeparator->setFrameShadow(QFrame::Sunken);
    // The line covers y 56 to 60, between the check box, which ends at 44, and the Add button at
    // the relay kind's addTop of 76.
    RelaysSeparator->setGeometry(20, 56, 520, 4);
    // Extends the base's order, so Tab goes from the Add button to the list and then to the check
    // box, although the box is at the top.
    setTabOrder(RelayServersListbox, EnableRelaysCheckBox);
}

void RelayServersContainerControl::OpenAddDialog()
{
    AddRelayWindow dialog(RelayServersListbox, this);
    ModalSeam::Exec(dialog);
}

void RelayServersContainerControl::OpenEditDialog(qint64 row, const QString& original)
{
    EditRelayWindow dialog(RelayServersListbox, this);
    // The row and its text have to be set before the dialog runs, as its constructor does not take
    // them.
    dialog.SetRow(row, original);
    ModalSeam::Exec(dialog);
}

void RelayServersContainerControl::OpenDeleteDialog(qint64 row, const QString& original)
{
    DeleteRelayWindow dialog(RelayServersListbox, row, original, this);
    ModalSeam::Exec(dialog);
}

} // namespace tavrin
