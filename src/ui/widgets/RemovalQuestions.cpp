#include "ui/widgets/RemovalQuestions.h"

#include "app/App.h"
#include "common/LocalizedConstants.h"
#include "config/client/Configuration.h"
#include "config/records/Folder.h"

namespace tavrin {

bool AskUserRemoveDevice(const QString& deviceID)
{
    if (!App::ShowQuestion(kDeleteDeviceWarningText(), kOk(), kCancelLS(), AlertType::Information))
        return false;
    Configuration::GetInstance()->DeleteDevice(deviceID);
    return true;
}

bool AskUserRemoveFolder(const QString& folderID)
{
    const auto folder = Configuration::GetInstance()->GetFolderByID(folderID);
    if (!folder)
        return false;
    const QString message = folder->FolderExistsOnDisk()
                                ? kRemoveFolderWarningText()
                                : QStringLiteral("This will remove the folder from tavrin.");
    const bool confirmed = App::ShowQuestion(message, kOk(), kCancelLS(), AlertType::Information);
    if (confirmed)
        Configuration::GetInstance()->DeleteFolder(folderID);
    return confirmed;
}

} // namespace tavrin
