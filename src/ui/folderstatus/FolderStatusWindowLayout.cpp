// The folder status window's controls and their placing.
#include "ui/folderstatus/FolderStatusWindow.h"

#include "base/App.h"
#include "widgetkit/MainMenuBar.h"
#include "widgetkit/Pictures.h"
#include "widgetkit/ScrollingContent.h"
#include "common/ConnectionSettings.h"
#include "common/DateText.h"
#include "common/LocalizedConstants.h"
#include "common/RuntimeException.h"
#include "config/client/Configuration.h"
#include "config/records/Device.h"
#include "config/records/Folder.h"
#include "daemonclient/FolderDBNeedSocket.h"
#include "daemonclient/FolderDBNeedTimer.h"
#include "daemonclient/FolderDBStatusSocket.h"
#include "daemonclient/FolderDBStatusTimer.h"
#include "daemonclient/FolderStatsSocket.h"
#include "daemonclient/JsonRead.h"
#include "ui/folderstatus/BytesLabel.h"
#include "ui/folderstatus/DeviceProgressListController.h"
#include "ui/folderstatus/FileProgressListController.h"
#include "ui/folderstatus/FolderStatusTexts.h"
#include "ui/folderstatus/PausedCover.h"
#include "ui/folderstatus/ProgressBarPainter.h"
#include "ui/main/StatusPanelText.h"
#include "ui/widgets/DeviceListItem.h"
#include "ui/widgets/ListView.h"
#include "ui/widgets/RowShading.h"
#include "ui/widgets/StatusDots.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

using namespace tavrin;

// Builds the controls at fixed coordinates on mContent, which is laid out for kWidth by kHeight.
// No layout manager places them there, so growth is handled by ApplyLayout, which repeats the base
// rectangles of the group box, the device list and the tabs and adds the extra size. A change to
// one of those three rectangles has to be made in both methods. The order of steps counts too:
// captions are fitted once all figures exist, and the window's size is set once the menu bar is
// installed.
void FolderStatusWindow::BuildLayout()
{
    mContent = new QWidget(this);
    mContent->setObjectName(QStringLiteral("FolderStatusContent"));
    // This minimum is also the zero point of ApplyLayout, which counts the width and height beyond
    // it as room to hand out.
    mContent->setMinimumSize(kWidth, kHeight);
    // On a screen too small for the window (a large scale factor), the window is capped to the
    // screen and its content scrolls, so the progress columns and the device list stay reachable.
    setCentralWidget(new ScrollingContent(mContent, this));
    // The content is laid out again whenever its size changes, which is not always with the window's.
    mContent->installEventFilter(this);

    FolderInfoGroupBox = new QGroupBox(mContent);
    FolderInfoGroupBox->setObjectName(QStringLiteral("FolderInfoGroupBox"));
    FolderInfoGroupBox->setGeometry(20, 20, 512, 502);

    // Pictures are children of mContent like the labels, so the coordinates of both share one
    // origin and Qt deletes them with the content.
    auto picture = [this](const QString& name, const QPixmap& pixmap, const QRect& place) {
        auto* canvas = new QLabel(mContent);
        canvas->setObjectName(name);
        canvas->setGeometry(place);
        canvas->setPixmap(pixmap);
        return canvas;
    };
    FolderCanvas = picture(QStringLiteral("FolderCanvas"), pictures::ForAppearance(QStringLiteral("folder20"), App::InDarkMode), QRect(40, 34, 20, 20));
    NameLabel = MakeLabel(QStringLiteral("NameLabel"), FolderStatusTexts::kName(), QRect(72, 34, 100, 20));
    FolderName = MakeValue(QStringLiteral("FolderName"), QRect(184, 34, 328, 20));
    FolderIDLabel = MakeLabel(QStringLiteral("FolderIdLabel"), FolderStatusTexts::kFolderID(), QRect(72, 66, 100, 20));
    FolderIDText = MakeValue(QStringLiteral("FolderIdText"), QRect(184, 66, 328, 20));
    PathLabel = MakeLabel(QStringLiteral("PathLabel"), FolderStatusTexts::kPath(), QRect(72, 98, 100, 20));
    Path = MakeValue(QStringLiteral("Path"), QRect(184, 98, 328, 20));
    LastScanLabel = MakeLabel(QStringLiteral("LastScanLabel"), FolderStatusTexts::kLastScan(), QRect(72, 130, 100, 20));
    LastScan = MakeValue(QStringLiteral("LastScan"), QRect(184, 130, 328, 20));
    LastChangeLabel =
        MakeLabel(QStringLiteral("LastChangeLabel"), FolderStatusTexts::kLastUpdate(), QRect(72, 162, 100, 20));
    LastChange = MakeValue(QStringLiteral("LastChange"), QRect(184, 162, 328, 20));
    FiguresSeparator = MakeSeparator(QStringLiteral("Separator1"), QRect(20, 197, 512, 4));

    GlobalFoldersCanvas = picture(QStringLiteral("GlobalFoldersCanvas"), pictures::ForAppearance(QStringLiteral("folders20"), App::InDarkMode), QRect(40, 213, 20, 20));
    FilesLabel = MakeLabel(QStringLiteral("FilesLabel"), FolderStatusTexts::kFiles(), QRect(72, 213, 198, 20));
    ThisDeviceLabel =
        MakeLabel(QStringLiteral("ThisDeviceLabel"), FolderStatusTexts::kThisDevice(), QRect(72, 245, 76, 20));
    GlobalLabel = MakeLabel(QStringLiteral("GlobalLabel"), FolderStatusTexts::kGlobal(), QRect(72, 277, 76, 20));
    DifferenceLabel =
        MakeLabel(QStringLiteral("DifferenceLabel"), FolderStatusTexts::kDifference(), QRect(72, 309, 76, 20));
    // Each figure starts 10 pixels after its caption: the captions run from 72 to 148 and the
    // figures from 158 to 244. FitFigureCaptions keeps that gap when it widens the captions.
    FilesDeviceValue = MakeValue(QStringLiteral("FilesDeviceValue"), QRect(158, 245, 86, 20));
    FilesGlobalValue = MakeValue(QStringLiteral("FilesGlobalValue"), QRect(158, 277, 86, 20));
    FilesDifferenceValue = MakeValue(QStringLiteral("FilesDifferenceValue"), QRect(158, 309, 86, 20));
    LocalHddCanvas = picture(QStringLiteral("LocalHddCanvas"), pictures::ForAppearance(QStringLiteral("hdd20"), App::InDarkMode), QRect(257, 213, 20, 20));
    SizeLabel = MakeLabel(QStringLiteral("SizeLabel"), FolderStatusTexts::kSize(), QRect(292, 213, 198, 20));
    SizeThisDeviceLabel =
        MakeLabel(QStringLiteral("ThisDevice2Label"), FolderStatusTexts::kThisDevice(), QRect(292, 245, 76, 20));
    SizeGlobalLabel = MakeLabel(QStringLiteral("Global2Label"), FolderStatusTexts::kGlobal(), QRect(292, 277, 76, 20));
    SizeDifferenceLabel =
        MakeLabel(QStringLiteral("Difference2Label"), FolderStatusTexts::kDifference(), QRect(292, 309, 76, 20));
    // Only the font changes here. These two headings are 198 wide and are not among the captions
    // that FitFigureCaptions measures.
    for (QLabel* bold : {FilesLabel, SizeLabel}) {
        QFont font = bold->font();
        font.setBold(true);
        bold->setFont(font);
    }
    // The sizes need a BytesLabel, which MakeValue does not create, so this helper repeats its
    // naming and placing and makes the text selectable at once. The file counts are plain labels
    // and get the same selection flag in the loop below.
    auto bytes = [this](const QString& name, const QRect& place) {
        auto* label = new BytesLabel(mContent);
        label->setObjectName(name);
        label->setGeometry(place);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    SizeDeviceValue = bytes(QStringLiteral("SizeDeviceValue"), QRect(378, 245, 142, 20));
    SizeGlobalValue = bytes(QStringLiteral("SizeGlobalValue"), QRect(378, 277, 142, 20));
    SizeDifferenceValue = bytes(QStringLiteral("SizeDifferenceValue"), QRect(378, 309, 142, 20));
    for (QLabel* value : {FilesDeviceValue, FilesGlobalValue, FilesDifferenceValue})
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Has to follow the creation of all captions, figures and the disk picture, since it measures
    // or moves each of them through its member pointer.
    FitFigureCaptions();
    DevicesSeparator = MakeSeparator(QStringLiteral("Separator2"), QRect(20, 341, 512, 9));

    DevicesLabel =
        MakeLabel(QStringLiteral("DevicesLabel"), FolderStatusTexts::kDevicesSharedWith(), QRect(72, 360, 317, 20));
    PauseFolderButton = new QPushButton(FolderStatusTexts::kPauseFolder(), mContent);
    PauseFolderButton->setObjectName(QStringLiteral("PauseFolderButton"));
    PauseFolderButton->setGeometry(402, 360, 110, 20);
    PauseFolderButton->setAutoDefault(false);
    PauseFolderButton->setDefault(false);
    connect(PauseFolderButton, &QPushButton::clicked, this, [this] { App::RunGuarded([this] { PauseFolderButton_Action(); }); });

    DevicesListbox = new ListView(mContent);
    DevicesListbox->setObjectName(QStringLiteral("DevicesListbox"));
    // The list ends at 508, 14 pixels above the group box's lower edge at 522. ApplyLayout adds
    // the same extra height to both, so this margin stays.
    DevicesListbox->setGeometry(40, 396, 472, 112);
    DevicesListbox->SetColumnCount(2);
    DevicesListbox->SetColumnWidths(QStringLiteral("*,50"));
    DevicesListbox->SetHeaderVisible(false);
    DevicesListbox->SetDefaultRowHeight(20);
    DevicesListbox->allowSorting = false;
    DevicesListbox->showCellTips = false;
    DevicesListbox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DevicesListbox->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    DevicesListbox->CellTextPaint = [this](QPainter& g, int row, int column, const QRect& cell) {
        return DevicesListbox_CellTextPaint(g, row, column, cell);
    };
    DevicesListbox->CellBackgroundPaint = [this](QPainter& g, int row, int column, const QRect& cell) {
        return DevicesListbox_CellBackgroundPaint(g, row, column, cell);
    };

    ProgressTabs = new QTabWidget(mContent);
    ProgressTabs->setObjectName(QStringLiteral("TabPanel1"));
    ProgressTabs->setGeometry(544, 4, 468, 518);
    ProgressListbox = MakeProgressList(QStringLiteral("ProgressListbox"), FolderStatusTexts::kFileHeading());
    SendingProgressListbox =
        MakeProgressList(QStringLiteral("SendingProgressListbox"), FolderStatusTexts::kDeviceHeading());
    // Neither the lists nor the pages are given a parent when created. Adding the list to the
    // page's layout makes the page its parent, and addTab hands the page to the tab widget, which
    // then owns both. Receiving becomes index 0 and Sending index 1.
    for (ListView* list : {ProgressListbox, SendingProgressListbox}) {
        auto* page = new QWidget();
        auto* layout = new QVBoxLayout(page);
        // Without margins the list covers its whole page, which lets PlaceCover use the page's
        // rectangle as the area to cover.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(list);
        ProgressTabs->addTab(page, list == ProgressListbox ? FolderStatusTexts::kReceiving() : FolderStatusTexts::kSending());
    }
    ProgressTabs->setCurrentIndex(0);
    // The main window's line for a silent daemon, beside the tabs of the rows it greys.
    DaemonSilentLabel = MakeLabel(QStringLiteral("DaemonSilentLabel"), StatusPanelText::kDaemonNotAnsweringLS(), QRect());
    // The label was given an empty rectangle because, as a corner widget, it is placed by the tab
    // widget.
    DaemonSilentLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    DaemonSilentLabel->setContentsMargins(8, 0, 8, 0);
    ProgressTabs->setCornerWidget(DaemonSilentLabel, Qt::TopRightCorner);
    // An explicit hide is needed: a child that was never hidden itself would appear together with
    // the window.
    DaemonSilentLabel->hide();
    // Connected only after the tabs are added, because adding the first tab already emits
    // currentChanged. At that moment ListboxPausedCover is still null and the handler would
    // dereference it. From here on, a page switch moves a visible cover onto the new page.
    connect(ProgressTabs, &QTabWidget::currentChanged, this, [this] {
        if (ListboxPausedCover->isVisible())
            PlaceCover();
    });

    // Made after the page panel, so it lies above it.
    ListboxPausedCover = new PausedCover(mContent);
    // The cover has no area until PlaceCover gives it the current page's rectangle, so showing it
    // without that call would display nothing.
    ListboxPausedCover->setGeometry(0, 0, 0, 0);
    ListboxPausedCover->hide();

    // A repeating timer that is only prepared here, not started.
    SetTabPanelOnActivity.setSingleShot(false);
    SetTabPanelOnActivity.setInterval(kTabSwitchPeriodMs);
    connect(&SetTabPanelOnActivity, &QTimer::timeout, this, [this] { SetTabPanelOnActivity_Action(); });

    // The menu bar takes its own height above the content.
    MainMenuBar::InstallOn(this);
    // Read after the menu bar is installed, so that the hint reflects its entries. With a hint of
    // 24 pixels, for example, the window becomes 1032 by 563 and leaves the content its full 539.
    const int menuHeight = menuBar() ? menuBar()->sizeHint().height() : 0;
    resize(kWidth, kHeight + menuHeight);
    setMinimumSize(kWidth, kHeight + menuHeight);
    setMaximumSize(32000, 32000);
}

// Traced with a shortage of 10: the captions grow from 76 to 86, and the file figures move from
// 158 to 168. The size captions move from 292 to 302, and the size figures go from 378 with width
// 142 to 398 with width 122, so they still end at 520.
void FolderStatusWindow::FitFigureCaptions()
{
    // "This Device", "Global" and "Difference" keep their places where they fit. A larger font
    // or another style widens their columns instead of cutting them: the figures beside them
    // move right by as much, the sizes' block too, and the sizes' figures, which have room to
    // spare, give the same back so that the block still ends inside the group box.
    const QList<QLabel*> captions{ThisDeviceLabel, GlobalLabel, DifferenceLabel,
                                  SizeThisDeviceLabel, SizeGlobalLabel, SizeDifferenceLabel};
    // Starting at 0 ignores captions with room to spare. The largest shortage among the six is
    // applied to all of them, which keeps both blocks aligned.
    int grow = 0;
    for (const QLabel* caption : captions)
        grow = qMax(grow, caption->sizeHint().width() - caption->width());
    if (grow <= 0)
        return;
    for (QLabel* caption : captions)
        caption->resize(caption->width() + grow, caption->height());
    // These keep their width: the disk picture to their right moves by the same amount, so the 13
    // pixels between them remain.
    for (QLabel* figure : {FilesDeviceValue, FilesGlobalValue, FilesDifferenceValue})
        figure->move(figure->x() + grow, figure->y());
    for (QWidget* sizes : std::initializer_list<QWidget*>{LocalHddCanvas, SizeLabel, SizeThisDeviceLabel,
                                                         SizeGlobalLabel, SizeDifferenceLabel})
        sizes->move(sizes->x() + grow, sizes->y());
    // Gives back what the move took, so the heading's right edge stays at 490.
    SizeLabel->resize(SizeLabel->width() - grow, SizeLabel->height());
    // The shift is doubled because two columns of captions have widened to the left of these
    // figures: the file captions and the sizes' own.
    for (QLabel* figure : std::initializer_list<QLabel*>{SizeDeviceValue, SizeGlobalValue, SizeDifferenceValue})
        figure->setGeometry(figure->x() + 2 * grow, figure->y(), figure->width() - 2 * grow, figure->height());
}

QLabel* FolderStatusWindow::MakeLabel(const QString& name, const QString& text, const QRect& place)
{
    auto* label = new QLabel(text, mContent);
    label->setObjectName(name);
    label->setGeometry(place);
    // QLabel would otherwise detect rich text by itself and render markup in the string. MakeValue
    // relies on this setting for the texts that are filled in later.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFrame* FolderStatusWindow::MakeSeparator(const QString& name, const QRect& place)
{
    auto* line = new QFrame(mContent);
    line->setObjectName(name);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(place);
    return line;
}

QLabel* FolderStatusWindow::MakeValue(const QString& name, const QRect& place)
{
    // Names, paths and file names come from outside: plain text only.
    return MakeLabel(name, QString(), place);
}

// Returns a list without a parent; the caller has to put it into a page, as BuildLayout does. Both
// progress pages share this setup and differ only in object name and first heading.
ListView* FolderStatusWindow::MakeProgressList(const QString& name, const QString& firstHeading)
{
    auto* list = new ListView();
    list->setObjectName(name);
    list->SetColumnCount(3);
    list->SetHeadings({firstHeading, FolderStatusTexts::kProgressHeading(), FolderStatusTexts::kPercentHeading()});
    list->SetColumnWidths(QStringLiteral("*,200,36"));
    list->SetColumnsResizable(true);
    list->SetHeaderVisible(true);
    list->SetDefaultRowHeight(20);
    list->setShowGrid(false);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The list takes the keyboard focus on a click but is skipped when moving through the controls
    // with Tab.
    list->setFocusPolicy(Qt::ClickFocus);
    // The painter needs the list as well as the cell. The captured pointer refers to the same list
    // that holds this callback.
    list->CellTextPaint = [list](QPainter& g, int row, int column, const QRect& cell) {
        return ProgressBarPainter::Paint(g, *list, row, column, cell);
    };
    return list;
}

void FolderStatusWindow::AddMenuHandlers()
{
    MainMenuBar::AddWindowHandler(this, QStringLiteral("FileClose"), [this](int) { return _FileClose_Action(); });
}

bool FolderStatusWindow::_FileClose_Action()
{
    // Goes through close() so that the menu command reaches closeEvent just as the window's own
    // close button does.
    close();
    return true;
}

// ---- layout -----------------------------------------------------------------------------------

void FolderStatusWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    ApplyLayout();
}

// Children of a hidden window report isVisible() as false, so ApplyLayout skips the cover before
// the window is shown. Repeating the layout here places a cover that was switched on earlier.
void FolderStatusWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    ApplyLayout();
}

bool FolderStatusWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mContent && event->type() == QEvent::Resize)
        ApplyLayout();
    // The event is only observed and still goes on to the content. ApplyLayout changes the
    // content's children, not its size, so it does not trigger itself again.
    return QMainWindow::eventFilter(watched, event);
}

void FolderStatusWindow::ApplyLayout()
{
    if (!mContent)
        return;
    // The group box and the device list grow with the height, the page panel with both sides.
    const int dw = qMax(0, mContent->width() - kWidth);
    // A content of 1132 by 639 gives 100 extra in both directions: the tabs become 568 by 618, the
    // group box 602 high and the device list 212 high. The clamp to 0 keeps the controls from
    // shrinking below their built sizes.
    const int dh = qMax(0, mContent->height() - kHeight);
    FolderInfoGroupBox->setGeometry(20, 20, 512, 502 + dh);
    DevicesListbox->setGeometry(40, 396, 472, 112 + dh);
    ProgressTabs->setGeometry(544, 4, 468 + dw, 518 + dh);
    if (ListboxPausedCover->isVisible())
        PlaceCover();
}

void FolderStatusWindow::PlaceCover()
{
    // Both lists fill their pages, which lie on one rectangle below the tabs.
    QWidget* page = ProgressTabs->currentWidget();
    if (!page)
        return;
    // The page lies inside the tab widget, so its origin is translated into mContent's
    // coordinates, where the cover lives. The result is valid only for the present size and page,
    // which is why resizing and tab switching both call this again.
    ListboxPausedCover->setGeometry(QRect(page->mapTo(mContent, QPoint(0, 0)), page->size()));
    ListboxPausedCover->raise();
}
