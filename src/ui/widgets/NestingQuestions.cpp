/*
 * Asks up to two warning questions, parent nesting before child nesting, and stops at the first
 * refusal.
 */
#include "ui/widgets/NestingQuestions.h"

#include "base/App.h"
#include "widgetkit/MessageBoxes.h"
#include "common/LocalizedConstants.h"
#include "config/records/Folder.h"

namespace tavrin {

bool AskUserAcceptNesting(const QString& folderPath)
{
    // The folder check runs first, so the box appears only when this kind of nesting applies.
    if (Folder::ParentIsATavrinFolder(folderPath)
        && !tavrin::MessageBoxes::ShowQuestion(kNestedFolderWarningLS(), QString(), QString(), AlertType::Warning))
        return false;
    if (Folder::ChildIsATavrinFolder(folderPath)
        && !tavrin::MessageBoxes::ShowQuestion(kNestedChildFolderWarningLS(), QString(), QString(), AlertType::Warning))
        return false;
    return true;
}

} // namespace tavrin
