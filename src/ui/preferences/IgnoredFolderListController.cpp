/*
 * Fills the ignored-folders list from the configuration and tells the base controller each row's
 * ID, tick, text and tip. It parallels the device list, with two differences: IDs are compared
 * exactly, and the tip's text is prepared when the row is built instead of when it is requested.
 */
#include "ui/preferences/IgnoredFolderListController.h"

#include "platform/OutsideText.h"
#include "config/client/Configuration.h"
#include "ui/widgets/Extensions.h"
#include "ui/widgets/ListView.h"

namespace tavrin {

IgnoredFolderListController::IgnoredFolderListController(ListView* view)
    : IgnoredListController(view)
{
}

void IgnoredFolderListController::LoadFolders()
{
    AddIDs(Configuration::GetInstance()->ignoredFolders);
}

void IgnoredFolderListController::AddID(const QString& id)
{
    auto item = std::make_shared<IgnoredFolderListItem>();
    // Label starts as the ID, so GetLabelOrID returns the ID either way until a different label is
    // set.
    item->id = item->Label = item->rowText = id;
    // The tip is the ID alone; written out here, a line break in it stays in its one line.
    item->ExpandedText = OutsideText::OnItsOwn(id);
    // A ticked row stands for a folder that stays ignored, so every loaded row starts ticked.
    item->Checked = true;
    AddItem(item);
}

QString IgnoredFolderListController::GetLabelOrID(const IgnoredFolderListItem& item) const
{
    return item.Label.isEmpty() ? item.id : item.Label;
}

QString IgnoredFolderListController::IDOf(const ListItem& item) const
{
    const auto* folder = dynamic_cast<const IgnoredFolderListItem*>(&item);
    return folder ? folder->id : QString();
}

bool* IgnoredFolderListController::CheckedOf(ListItem& item) const
{
    auto* folder = dynamic_cast<IgnoredFolderListItem*>(&item);
    // Gives access to the item's own flag, so the caller can change the tick in place; null tells
    // it that the row is no folder item.
    return folder ? &folder->Checked : nullptr;
}

QString IgnoredFolderListController::TextOf(const ListItem& item) const
{
    const auto* folder = dynamic_cast<const IgnoredFolderListItem*>(&item);
    return folder ? GetLabelOrID(*folder) : QString();
}

// The daemon tells apart folder IDs that differ only in letter case.
bool IgnoredFolderListController::SameID(const QString& a, const QString& b) const
{
    return a == b;
}

tavrin::CellTip* IgnoredFolderListController::CellTipRequested(qint64 row, qint64 column)
{
    tavrin::CellTip* tip = CellTip();
    // The tip is emptied before the tests, so a row out of range or a column other than 1 gets no
    // leftover text.
    tip->Clear();
    if (Extensions::RowOutOfBounds(View.data(), row) || column != 1)
        return tip;
    const auto item = std::dynamic_pointer_cast<IgnoredFolderListItem>(View->RowTagAt(int(row)));
    if (!item)
        return tip;
    // Uses the text AddID prepared, not the raw ID, which could still hold line breaks.
    tip->Content = item->ExpandedText;
    tip->XOffset = 20;
    return tip;
}

} // namespace tavrin
