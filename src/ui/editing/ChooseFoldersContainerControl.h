// placeholder
#pragma once

#include <QWidget>

namespace tavrin {

class ListSearchField;
class ListView;

// Stand-in for the folder chooser pane until the real one lands: a search field above a
// two-column check-box list whose check-box clicks go to the list's controller as row actions.
class ChooseFoldersContainerControl : public QWidget {
    Q_OBJECT
public:
    explicit ChooseFoldersContainerControl(QWidget* parent = nullptr);

    ListView* FolderListbox = nullptr;
    ListSearchField* SearchTextField = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace tavrin
