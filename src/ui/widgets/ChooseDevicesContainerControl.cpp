/*
 * Builds and lays out a pane with a search field above a check-box list, and passes ticks on to
 * whatever controller the list has been given. The constructor sets up the three children and
 * gives them their first geometry; after that each resize runs LayOut again. A cell action goes
 * from the list's signal to the controller's HandleRowActionRequest, and a focus event reaches the
 * pane through an event filter. The pane works without a controller, but ticks then have no
 * effect.
 */
#include "ui/widgets/ChooseDevicesContainerControl.h"

#include "base/App.h"
#include "widgetkit/Pictures.h"
#include "common/Localization.h"
#include "common/RuntimeException.h"
#include "ui/widgets/ListController.h"
#include "ui/widgets/ListSearchField.h"
#include "ui/widgets/ListView.h"
#include "ui/widgets/RowShading.h"

#include <QEvent>
#include <QLabel>

namespace tavrin {

namespace {

// Designed size and the gaps the locks keep when the pane is resized.
constexpr int kDesignWidth = 362;
constexpr int kDesignHeight = 442;
constexpr int kFieldLeft = 31;
// This comes to 362 - 31 - 316 = 15, so the field is 316 wide at the designed width and 354 wide
// in a pane of 400.
constexpr int kFieldRightGap = kDesignWidth - kFieldLeft - 316;
constexpr int kListTop = 32;

} // namespace

QString ChooseDevicesContainerControl::kChooseDevicesListboxTooltip(const QString& language)
{
    return Localization::Lookup(QStringLiteral("ChooseDevicesContainerControl.kChooseDevicesListboxTooltip"),
                                QStringLiteral("Select devices to tavrin this folder with"), language);
}

QString ChooseDevicesContainerControl::kSearchDeviceForFolderFieldHint(const QString& language)
{
    return Localization::Lookup(QStringLiteral("ChooseDevicesContainerControl.kSearchDeviceForFolderFieldHint"),
                                QStringLiteral("Search for devices to share this folder with"), language);
}

QString ChooseDevicesContainerControl::MagnifierPictureName(bool darkAppearance)
{
    return darkAppearance ? QStringLiteral("search20lt") : QStringLiteral("search20dk");
}

// Members are initialised in the order of their declaration in the class, whatever the order
// written here, and Qt's default tab order follows creation. Moving the declarations would change
// the tab order.
ChooseDevicesContainerControl::ChooseDevicesContainerControl(QWidget* parent)
    : QWidget(parent)
    , SearchCanvas(new QLabel(this))
    , DeviceListbox(new ListView(this))
    , SearchTextField(new ListSearchField(this))
{
    setFocusPolicy(Qt::NoFocus);

    // The magnifier is chosen once, for the appearance at opening.
    SearchCanvas->setFocusPolicy(Qt::NoFocus);
    SearchCanvas->setAlignment(Qt::AlignCenter);
    SearchCanvas->setPixmap(pictures::ByName(MagnifierPictureName(App::InDarkMode)));

    SearchTextField->TypingInterval = 250;
    SearchTextField->setPlaceholderText(kSearchDeviceForFolderFieldHint());
    SearchTextField->setToolTip(ListView::PlainTip(kSearchDeviceForFolderFieldHint()));

    DeviceListbox->SetColumnCount(2);
    DeviceListbox->SetHeadings({QStringLiteral(" "), QStringLiteral("Devices")});
    DeviceListbox->SetColumnWidths(QStringLiteral("7%,93%"));
    DeviceListbox->SetColumnType(0, ListView::ColumnType::CheckBox);
    DeviceListbox->SetDefaultRowHeight(20);
    DeviceListbox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DeviceListbox->allowSorting = true;
    DeviceListbox->showCellTips = true;
    DeviceListbox->SetHelpTag(kChooseDevicesListboxTooltip());
    DeviceListbox->CellBackgroundPaint = [](QPainter& painter, int row, int, const QRect& cell) {
        // The appearance is read at every paint, so the shading follows a change.
        return RowShading::Paint(painter, row, cell, App::InDarkMode);
    };
    connect(DeviceListbox, &ListView::CellAction, this, &ChooseDevicesContainerControl::DeviceListbox_CellAction);
    // The filter lets the pane notice the list gaining focus without a subclass of the list.
    DeviceListbox->installEventFilter(this);

    resize(kDesignWidth, kDesignHeight);
    // Qt holds back the resize event of a widget that is not yet visible, so the children are
    // placed directly here.
    LayOut();
}

void ChooseDevicesContainerControl::LayOut()
{
    SearchCanvas->setGeometry(0, 0, 20, 20);
    // A pane narrower than 31 + 15 = 46 would give a negative width, which is cut to 0; the list's
    // height below is limited the same way.
    SearchTextField->setGeometry(kFieldLeft, 0, qMax(0, width() - kFieldLeft - kFieldRightGap), 22);
    DeviceListbox->setGeometry(0, kListTop, width(), qMax(0, height() - kListTop));
}

void ChooseDevicesContainerControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayOut();
}

bool ChooseDevicesContainerControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == DeviceListbox && event->type() == QEvent::FocusIn)
        DeviceListbox_GotFocus();
    // The focus event is only observed: it goes on to the list, which still handles it.
    return QWidget::eventFilter(watched, event);
}

void ChooseDevicesContainerControl::DeviceListbox_CellAction(int row, int)
{
    ListController* controller = DeviceListbox->controller;
    if (!controller)
        return;
    // Qt does not support exceptions leaving a slot, so failures of the controller are traced here
    // and the pane carries on.
    try {
        controller->HandleRowActionRequest(row);
    } catch (const RuntimeException& e) {
        App::tracelog(QStringLiteral("ERROR: ") + e.Message()
                      + QStringLiteral(" in ChooseDevicesContainerControl.DeviceListbox_CellAction"));
    } catch (const std::exception& e) {
        App::tracelog(QStringLiteral("ERROR: ") + QString::fromUtf8(e.what())
                      + QStringLiteral(" in ChooseDevicesContainerControl.DeviceListbox_CellAction"));
    }
}

void ChooseDevicesContainerControl::DeviceListbox_GotFocus()
{
    // An existing selection is kept when the focus returns, and an empty list has no row 0 to
    // select.
    if (DeviceListbox->RowCount() > 0 && DeviceListbox->SelectedRowIndex() < 0)
        DeviceListbox->SetSelectedRowIndex(0);
}

} // namespace tavrin
