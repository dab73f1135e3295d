#include "ui/widgets/NestingQuestions.h"

#include "base/App.h"
#include "common/LocalizedConstants.h"
#include "config/records/Folder.h"

namespace tavrin {

bool AskUserAcceptNesting(const QString& folderPath)
{
    if (Folder::ParentIsATavrinFolder(folderPath)
        && !App::ShowQuestion(kNestedFolderWarningLS(), QString(), QString(), AlertType::Warning))
        return false;
    if (Folder::ChildIsATavrinFolder(folderPath)
        && !App::ShowQuestion(kNestedChildFolderWarningLS(), QString(), QString(), AlertType::Warning))
        return false;
    return true;
}

} // namespace tavrin
