/*
 * Finds a folder's row in the main window by its ID, gives its dot and tip as one string, and
 * waits until the event stream and the reads it set off have settled.
 */
#include "support/FolderRows.h"

#include "config/client/Configuration.h"
#include "daemonclient/Events.h"
#include "daemonclient/FolderStatusCheck.h"
#include "ui/main/FolderListController.h"
#include "ui/main/MainWindow.h"
#include "ui/widgets/ListView.h"
#include "ui/widgets/StatusDots.h"

#include <QtTest>

using namespace tavrin;

FolderListItemPtr FolderRows::RowOf(MainWindow* window, const QString& id)
{
    for (int row = 0; row < window->FoldersListbox->RowCount(); ++row) {
        // A row whose tag is not a folder item gives null from the cast and is passed over.
        auto folder = std::dynamic_pointer_cast<FolderListItem>(window->FoldersListbox->RowTagAt(row));
        if (folder && folder->id == id)
            return folder;
    }
    return nullptr;
}

QString FolderRows::Shown(MainWindow* window, const QString& id)
{
    const FolderListItemPtr row = RowOf(window, id);
    return row ? StatusDots::ForFolder(*row) + " " + FolderListController::StatusTipText(*row) : QString();
}

bool FolderRows::ReadTheStream()
{
    Events* events = Events::GetInstance();
    FolderStatusCheck* check = FolderStatusCheck::GetInstance();
    Configuration* config = Configuration::GetInstance();
    events->Check();
    // The wait keeps the event loop running, so replies can arrive, and ends once all the
    // conditions hold in the same poll. False means that the time limit passed first.
    return QTest::qWaitFor([&] {
        return events->state() == States::Idle && config->state == 0 && !config->Stale() && !check->requestOutstanding()
               && !check->paced() && check->FoldersToCheck.isEmpty();
    }, HangGuard::Ms());
}
