/*
 * Builds the page that lists devices: a bar with the Add button and the search field above a
 * two-column list. Painting is done by callbacks set on the list, which read each row's record at
 * paint time, so a changed state shows at the next repaint without being copied here. One
 * controller serves both list and search field. A click on Add runs through a guard to the hook
 * that the main window may supply.
 */
#include "ui/main/DevicesContainerControl.h"

#include "base/App.h"
#include "widgetkit/Appearance.h"
#include "widgetkit/Pictures.h"
#include "config/client/Configuration.h"
#include "ui/main/DeviceListController.h"
#include "ui/main/MainWindowHooks.h"
#include "ui/widgets/DeviceListItem.h"
#include "ui/widgets/ListSearchField.h"
#include "ui/widgets/ListView.h"
#include "ui/widgets/RowShading.h"
#include "ui/widgets/StatusDots.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrin {

DevicesContainerControl::DevicesContainerControl(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("DevicesContainer"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout();
    mAddButton = new QPushButton(QStringLiteral("Add"), this);
    mAddButton->setObjectName(QStringLiteral("DevicesAddButton"));
    mAddButton->setFixedSize(80, 22);
    mAddButton->setEnabled(false);
    connect(mAddButton, &QPushButton::clicked, this, [this] { App::RunGuarded([this] { DevicesAddButton_Action(); }); });
    mSearchCanvas = new QLabel(this);
    mSearchCanvas->setFixedSize(20, 20);
    mSearchCanvas->setPixmap(search20lt());
    mSearchField = new ListSearchField(this);
    mSearchField->setObjectName(QStringLiteral("DevicesSearchField"));
    mSearchField->TypingInterval = 250;
    bar->addWidget(mAddButton);
    bar->addSpacing(12);
    bar->addWidget(mSearchCanvas);
    bar->addWidget(mSearchField, 1);
    layout->addLayout(bar);

    mList = new ListView(this);
    mList->setObjectName(QStringLiteral("DevicesListBox"));
    mList->SetColumnCount(2);
    mList->SetHeadings({QStringLiteral("Connected Devices"), QStringLiteral("Status")});
    mList->SetColumnWidths(QStringLiteral("*,45"));
    mList->SetDefaultRowHeight(20);
    mList->SetHeaderVisible(true);
    mList->allowSorting = true;
    mList->showCellTips = true;
    // App::InDarkMode is read at each paint, so the shading follows a later change of mode, unlike
    // the magnifier.
    mList->CellBackgroundPaint = [](QPainter& painter, int row, int, const QRect& cell) {
        RowShading::Paint(painter, row, cell, App::InDarkMode);
        return false;
    };
    ListView* list = mList;
    mList->CellTextPaint = [list](QPainter& painter, int row, int column, const QRect& cell) {
        // Only the status column gets a dot, and a row past the end has no record to read: with 3
        // rows, row 3 is turned away.
        if (column != 1 || row >= list->RowCount())
            return false;
        // The cast gives null for a row without a tag or with another kind of record, and no dot
        // is drawn.
        auto item = std::dynamic_pointer_cast<DeviceListItem>(list->RowTagAt(row));
        if (!item)
            return false;
        StatusDots::PaintCentred(painter, pictures::ByName(StatusDots::ForDeviceState(item->State)), cell, *list, row);
        return false;
    };
    layout->addWidget(mList, 1);

    // Until the main window binds its own controller the page answers with one of its own.
    mDefaultController = new DeviceListController(mList);
    // The controller's constructor leaves the view unbound, so both bindings are made here.
    mList->controller = mDefaultController;
    mSearchField->controller = mDefaultController;

    // The magnifier follows the system appearance once, when the page is made.
    mSearchCanvas->setPixmap(tavrin::Appearance::SystemDarkAppearance() ? search20lt() : search20dk());
}

DevicesContainerControl::~DevicesContainerControl()
{
    // The controller was given no parent, so the page deletes it, before the base destructor
    // deletes the list and search field.
    delete mDefaultController;
}

void DevicesContainerControl::DevicesAddButton_Action()
{
    if (MainWindowHooks::Get().addDevice)
        MainWindowHooks::Get().addDevice();
    // Runs even when no hook is set.
    Configuration::GetInstance()->ForceNotifyObservers();
}

} // namespace tavrin
