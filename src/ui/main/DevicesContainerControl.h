#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace tavrin {

class DeviceListController;
class ListSearchField;
class ListView;

// The Devices page: the list of remote devices with a status dot each, its search field with
// the magnifier and the (disabled) Add button.
class DevicesContainerControl : public QWidget {
    Q_OBJECT
public:
    explicit DevicesContainerControl(QWidget* parent = nullptr);
    ~DevicesContainerControl() override;

    ListView* DevicesListbox() const { return mList; }
    ListSearchField* DevicesSearchField() const { return mSearchField; }

    // Shows the add-device window, then republishes the configuration whatever the user did.
    void DevicesAddButton_Action();

private:
    ListView* mList = nullptr;
    QPushButton* mAddButton = nullptr;
    QLabel* mSearchCanvas = nullptr;
    ListSearchField* mSearchField = nullptr;
    // The page's own binding until the main window binds its controller.
    DeviceListController* mDefaultController = nullptr;
};

} // namespace tavrin
