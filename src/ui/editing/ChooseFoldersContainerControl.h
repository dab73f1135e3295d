#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace tavrin {

class ListSearchField;
class ListView;

// The folder check list pane: a search field with a magnifier above a two-column check-box
// list of folders. It holds no data and makes no controller: the embedding window makes one on
// FolderListbox and sets both FolderListbox->controller and SearchTextField->controller to it.
// A click on a row's check box goes to that controller as a row action.
class ChooseFoldersContainerControl : public QWidget {
    Q_OBJECT
public:
    explicit ChooseFoldersContainerControl(QWidget* parent = nullptr);

    ListView* FolderListbox = nullptr;
    QLabel* SearchCanvas = nullptr;
    ListSearchField* SearchTextField = nullptr;

    static QString kAddDeviceFoldersListboxHintLS(const QString& language = {});

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void FolderListbox_CellAction(int row, int column);
};

} // namespace tavrin
