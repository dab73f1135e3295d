#pragma once

#include <QWidget>

class QLabel;

namespace tavrin {

class ListSearchField;
class ListView;

// The device chooser pane: a magnifier and a search field above a two-column check-box list.
// It holds no data and makes no controller: the embedding window makes one on DeviceListbox
// and sets both DeviceListbox->controller and SearchTextField->controller to it.
//
// A click on a row's check box goes to the controller as a row action (so a click, a double
// click, Return, Enter and Space all toggle alike); the list selects its first row when it
// gets the focus without a selection; alternate rows are shaded for the current appearance.
class ChooseDevicesContainerControl : public QWidget {
    Q_OBJECT
public:
    explicit ChooseDevicesContainerControl(QWidget* parent = nullptr);

    // Made in tab order: the list first, then the search field.
    QLabel* SearchCanvas = nullptr;
    ListView* DeviceListbox = nullptr;
    ListSearchField* SearchTextField = nullptr;

    static QString kChooseDevicesListboxTooltip(const QString& language = {});
    static QString kSearchDeviceForFolderFieldHint(const QString& language = {});

    // The magnifier for an appearance: the light-coloured drawing on a dark appearance.
    static QString MagnifierPictureName(bool darkAppearance);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void DeviceListbox_CellAction(int row, int column);
    void DeviceListbox_GotFocus();
    void LayOut();
};

} // namespace tavrin
