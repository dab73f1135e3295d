#pragma once

#include "ui/preferences/IgnoredFolderListItem.h"
#include "ui/preferences/IgnoredListController.h"

namespace tavrin {

// The ignored-folders list of the preferences window: one ticked row per folder ID that the
// configuration ignores, showing the ID; its tip is the row's ExpandedText. It offers no
// context-menu entries.
class IgnoredFolderListController : public IgnoredListController {
    Q_OBJECT
public:
    explicit IgnoredFolderListController(ListView* view);

    // One ticked row per ignored folder ID of the configuration client, in its order.
    void LoadFolders();
    // The unticked folder IDs, each once; a new list on each call.
    QStringList GetUnignoredFolderIDs() const { return UnCheckedIDs(); }
    // The label, or the ID when the label is empty.
    QString GetLabelOrID(const IgnoredFolderListItem& item) const;

protected:
    QString IDOf(const ListItem& item) const override;
    bool* CheckedOf(ListItem& item) const override;
    QString TextOf(const ListItem& item) const override;
    bool SameID(const QString& a, const QString& b) const override;
    void AddID(const QString& id) override;
    tavrin::CellTip* CellTipRequested(qint64 row, qint64 column) override;
};

} // namespace tavrin
