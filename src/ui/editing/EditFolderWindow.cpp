/*
 * Edits one configured folder, held as a dictionary entry, in a window that can stay open while
 * the configuration changes underneath it. Three states are kept apart: folder takes the edits,
 * mOpened stays as the entry was at opening, and mLoaded holds the panes as first shown.
 * SaveFolder validates, writes the panes into folder, merges that with mOpened and the client's
 * present record, and then replaces, publishes and posts. RemoveFolder and PauseOrResumeFolder act
 * without reading the panes.
 */
#include "ui/editing/EditFolderWindow.h"

#include "base/App.h"
#include "widgetkit/MessageBoxes.h"
#include "common/LocalizedConstants.h"
#include "config/client/Configuration.h"
#include "config/client/ConfigurationMerge.h"
#include "config/records/Folder.h"
#include "ui/editing/EditingHandler.h"
#include "ui/editing/PaneControls.h"
#include "ui/editing/SelectFolderContainerControl.h"
#include "ui/widgets/CheckedDeviceListController.h"
#include "widgetkit/OKCancelButton.h"
#include "ui/widgets/RemovalQuestions.h"

#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>

namespace tavrin {

QString EditFolderWindow::kFolderNotConfiguredLS(const QString& language)
{
    return PaneControls::Constant("EditFolderWindow", "kFolderNotConfiguredLS",
                                  "This folder is no longer synchronised by tavrin, so the changes cannot be saved.",
                                  language);
}

EditFolderWindow::EditFolderWindow(const QVariantMap& folderEntry, QWidget* parent)
    : FolderWindowBase(kFolderWindowTitleEditLS(), parent), folder(folderEntry), mOpened(folderEntry)
{
    setObjectName(QStringLiteral("EditFolderWindow"));
    RemoveFolderButton = new QPushButton(QStringLiteral("Remove Folder"), this);
    RemoveFolderButton->setGeometry(20, 476, 110, 20);
    RemoveFolderButton->setAutoDefault(false);
    RemoveFolderButton->setToolTip(kDeleteFolderButtonTipLS());
    setTabOrder(AddFolderOKCancelButton, RemoveFolderButton);
    mAnchors.Add(RemoveFolderButton, Qt::LeftEdge | Qt::BottomEdge);
    connect(RemoveFolderButton, &QPushButton::clicked, this, [this] {
        EditingHandler::Run(QStringLiteral("EditFolderWindow.RemoveFolderButton_Action"), [this] { RemoveFolder(); });
    });

    // The result can be null for a folder the configuration does not know; PauseOrResumeFolder
    // then does nothing.
    folderObject = Configuration::GetInstance()->GetFolderByID(FolderID());
    // The panes opened as they were made; the folder's settings are read into them now.
    const FolderConfigurationEntry::PaneValues loaded = FolderConfigurationEntry::Read(folder, PaneValues());
    ShowPaneValues(loaded);
    // Read back from the controls and not copied from loaded, so that SaveFolder compares two
    // readings of the same panes and a difference means an edit there.
    mLoaded = PaneValues();
    if (folder.contains(QStringLiteral("devices"))) {
        mSharedWith = loaded.deviceIDs;
        for (const QString& id : std::as_const(mSharedWith))
            deviceIDLookupDict.insert(id, id);
    }
    // Runs last because it ticks the devices from deviceIDLookupDict, which the loop above fills.
    Event_Open();
}

QString EditFolderWindow::FolderID() const
{
    return folder.value(QStringLiteral("id")).toString();
}

void EditFolderWindow::Event_Open()
{
    App::tracelog(QStringLiteral("EditFolderWindow.Open"));
    MakeDeviceList();
    controller->SetCheckedDevicesForFolder(deviceIDLookupDict);
    SelectFolderContainer->FolderIDField->setText(FolderID());
    SelectFolderContainer->PreserveFolderID = true;
    HideInvitationLabels();
    CaptureLayout();
}

bool EditFolderWindow::ValidateFields()
{
    // The checks stop at the first failure, so the own device ID is examined only once the common
    // checks pass. The configuration is asked again at each save, since the folder may have been
    // removed while the window was open.
    if (!FolderWindowBase::ValidateFields() || !RequireOwnDeviceID())
        return false;
    if (!Configuration::GetInstance()->GetFolderByID(FolderID())) {
        tavrin::MessageBoxes::ShowWarning(kFolderNotConfiguredLS());
        return false;
    }
    return true;
}

// IDs are matched without regard to letter case, and an already shared device keeps the entry's
// spelling. With A, B, C shared and c, D, A ticked, the first loop gives A, C and the second adds
// D.
QStringList EditFolderWindow::CheckedDevicesInOrder() const
{
    const QStringList checked = controller->GetCheckedDeviceIDs();
    QStringList ordered;
    for (const QString& id : mSharedWith) {
        if (checked.contains(id, Qt::CaseInsensitive))
            ordered << id;
    }
    for (const QString& id : checked) {
        if (!ordered.contains(id, Qt::CaseInsensitive))
            ordered << id;
    }
    return ordered;
}

void EditFolderWindow::SaveFolder()
{
    if (!ValidateFields())
        return;
    FolderConfigurationEntry::PaneValues values = PaneValues();
    values.deviceIDs = CheckedDevicesInOrder();
    // A versioning the user did not touch stays as it was, also one the pane has no row for.
    const bool versioningTouched = values.versioningRow != mLoaded.versioningRow || values.keepText != mLoaded.keepText
                                   || values.cleanOutText != mLoaded.cleanOutText
                                   || values.commandText != mLoaded.commandText;
    // Write changes folder in place; mOpened is a separate copy and so still shows the opening
    // state for the merge below.
    FolderConfigurationEntry::Write(folder, values,
                                    versioningTouched ? FolderConfigurationEntry::Versioning::NoneRemovesVersioning
                                                      : FolderConfigurationEntry::Versioning::Untouched);
    Configuration* config = Configuration::GetInstance();
    QJsonObject entry = QJsonObject::fromVariantMap(folder);
    // What the user left as the window showed it takes the folder's values as the client holds
    // them now: another client may have changed them since the window opened.
    if (const auto current = config->GetFolderByID(FolderID()))
        entry = ConfigurationMerge::Merge(QJsonObject::fromVariantMap(mOpened), entry, current->GetDict());
    // The merged entry has to be in the configuration before observers are notified and the
    // configuration is posted.
    config->ReplaceFolder(entry);
    config->ForceNotifyObservers();
    config->PostConfiguration();
    done(QDialog::Accepted);
}

bool EditFolderWindow::RemoveFolder()
{
    if (AskUserRemoveFolder(FolderID()))
        done(QDialog::Accepted);
    return false;
}

void EditFolderWindow::PauseOrResumeFolder()
{
    if (!folderObject)
        return;
    // The record the client holds now: a read since the window opened has replaced the one it
    // was opened with.
    Configuration* config = Configuration::GetInstance();
    if (const auto current = config->GetFolderByID(folderObject->id))
        folderObject = current;
    // Pausing needs a yes, and declining leaves the flag alone and posts nothing; resuming is done
    // without a question.
    if (!folderObject->paused) {
        if (!tavrin::MessageBoxes::ShowConfirm(QStringLiteral("Pausing will temporarily suspend syncing activity for this folder."),
                              QString(), QString(), AlertType::Information))
            return;
        folderObject->paused = true;
    } else {
        folderObject->paused = false;
    }
    config->PostConfiguration();
}

void EditFolderWindow::Show(const QVariantMap& folderEntry)
{
    // The window has no parent and show() returns while it is open, so it has to free itself:
    // done() deletes a dialog that has WA_DeleteOnClose set.
    auto* window = new EditFolderWindow(folderEntry);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

} // namespace tavrin
