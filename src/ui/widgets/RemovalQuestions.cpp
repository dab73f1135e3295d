/*
 * Asks for confirmation and, on a yes, hands the removal to the shared Configuration instance.
 */
#include "ui/widgets/RemovalQuestions.h"

#include "base/App.h"
#include "widgetkit/MessageBoxes.h"
#include "common/LocalizedConstants.h"
#include "config/client/Configuration.h"
#include "config/records/Folder.h"

namespace tavrin {

bool AskUserRemoveDevice(const QString& deviceID)
{
    if (!tavrin::MessageBoxes::ShowQuestion(kDeleteDeviceWarningText(), kOk(), kCancelLS(), AlertType::Information))
        return false;
    // Refused (the settings have not been read yet): the caller's window stays as it was.
    return Configuration::GetInstance()->DeleteDevice(deviceID);
}

bool AskUserRemoveFolder(const QString& folderID)
{
    // The lookup comes first because the question's wording depends on the folder; an unknown ID
    // ends here without a box.
    const auto folder = Configuration::GetInstance()->GetFolderByID(folderID);
    if (!folder)
        return false;
    const QString message = folder->FolderExistsOnDisk()
                                ? kRemoveFolderWarningText()
                                : QStringLiteral("This will remove the folder from tavrin.");
    const bool confirmed = tavrin::MessageBoxes::ShowQuestion(message, kOk(), kCancelLS(), AlertType::Information);
    if (confirmed)
        Configuration::GetInstance()->DeleteFolder(folderID);
    // This is the user's answer alone, whereas AskUserRemoveDevice also needs DeleteDevice to
    // succeed.
    return confirmed;
}

} // namespace tavrin
