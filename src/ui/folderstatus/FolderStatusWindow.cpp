#include "ui/folderstatus/FolderStatusWindow.h"

#include "base/App.h"
#include "widgetkit/MainMenuBar.h"
#include "widgetkit/Pictures.h"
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

namespace {

bool SameText(const QString& first, const QString& second)
{
    return first.compare(second, Qt::CaseInsensitive) == 0;
}

bool IsPartnerDevice(const QString& deviceID)
{
    const QString partner = App::GlintWerkDeviceID.trimmed();
    return !partner.isEmpty() && SameText(deviceID, partner);
}

// A count of a database status answer; a missing member counts as 0.
qint64 CountOf(const QJsonObject& status, const QString& key)
{
    if (!status.contains(key) || status.value(key).isNull())
        return 0;
    return JsonRead::Integer(status, key);
}

QString DateLabelText(const QDateTime& date)
{
    return QLocale().toString(date.toLocalTime(), QLocale::ShortFormat);
}

QString DateTipText(const QDateTime& date)
{
    return QLocale().toString(date.toLocalTime(), QLocale::LongFormat);
}

// A daemon date text of a statistics entry; one that names no date ends the update.
QDateTime StatsDate(const QVariantMap& entry, const QString& key)
{
    const QVariant value = entry.value(key);
    if (value.typeId() != QMetaType::QString)
        throw RuntimeException(QStringLiteral("\"") + key + QStringLiteral("\" is not a date text"));
    const QDateTime date = DateFromString(value.toString()).toDateTime();
    if (!date.isValid())
        throw RuntimeException(QStringLiteral("\"") + key + QStringLiteral("\" is not a date"));
    return date;
}

// The map's key that equals the ID without regard to letter case (the exact one first); empty
// when there is none.
QString KeyOf(const QVariantMap& map, const QString& id)
{
    if (map.contains(id))
        return id;
    for (auto it = map.keyBegin(); it != map.keyEnd(); ++it) {
        if (it->compare(id, Qt::CaseInsensitive) == 0)
            return *it;
    }
    return QString();
}

QVariantMap StatsObject(const QVariantMap& from, const QString& key)
{
    const QVariant value = from.value(key);
    if (value.typeId() != QMetaType::QVariantMap)
        throw RuntimeException(QStringLiteral("\"") + key + QStringLiteral("\" is not an object"));
    return value.toMap();
}

} // namespace

// ---- construction -----------------------------------------------------------------------------

FolderStatusWindow::FolderStatusWindow(const QVariantMap& folderEntry)
    : QMainWindow(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                               | Qt::WindowMinMaxButtonsHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("FolderStatusWindow"));
    setWindowTitle(FolderStatusTexts::kWindowTitle());
    BuildLayout();
    AddMenuHandlers();
    folder = folderEntry;
    Wire();
}

FolderStatusWindow::~FolderStatusWindow()
{
    Event_Close();
    // The controllers go before the lists they fill.
    progressListController.reset();
    deviceProgressController.reset();
}

FolderStatusWindow* FolderStatusWindow::Open(const QVariantMap& folderEntry)
{
    FolderStatusWindow* window = nullptr;
    try {
        window = new FolderStatusWindow(folderEntry);
    } catch (const std::exception& e) {
        App::tracelog(QStringLiteral("ERROR: ") + QString::fromUtf8(e.what())
                      + QStringLiteral(" in FolderStatusWindow.Constructor"));
        App::ShowWarning(FolderStatusTexts::kOpenFailed());
        return nullptr;
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void FolderStatusWindow::Wire()
{
    try {
        App::FolderStatusWindows.append(this);
        deviceRowLookupDict.clear();
        ClearFieldContents();
        LoadFolderData(folder);
        FolderStatsSocket::GetInstance()->RegisterObserver(this);
        // The published configuration tells when the folder has left it.
        mConfiguration = App::config ? App::config : Configuration::GetInstance();
        mConfiguration->RegisterObserver(this);

        progressListController = std::make_unique<FileProgressListController>(ProgressListbox);
        progressListController->folderID = folderID;
        ProgressListbox->controller = progressListController.get();
        ProgressListbox->allowSorting = false;

        dbStatusSocket = std::make_unique<FolderDBStatusSocket>();
        dbStatusSocket->SetWindow(this);
        dbStatusTimer = std::make_unique<FolderDBStatusTimer>(dbStatusSocket.get());
        dbStatusSocket->Check();

        dbNeedSocket = std::make_unique<FolderDBNeedSocket>();
        dbNeedSocket->SetWindow(this);
        dbNeedTimer = std::make_unique<FolderDBNeedTimer>(dbNeedSocket.get());
        dbNeedTimer->setPeriodMs(kNeedPeriodMs);

        deviceProgressController = std::make_unique<DeviceProgressListController>(SendingProgressListbox);
        SendingProgressListbox->controller = deviceProgressController.get();
        SendingProgressListbox->allowSorting = false;

        PauseFolderButton_Open();
        ProgressListbox_Open();
        SendingProgressListbox_Open();
        ListboxPausedCover_Open();
        SetTabPanelOnActivity.start();
    } catch (...) {
        // No half-built window stays listed, registered or polling.
        Event_Close();
        throw;
    }
}

void FolderStatusWindow::BuildLayout()
{
    mContent = new QWidget(this);
    mContent->setObjectName(QStringLiteral("FolderStatusContent"));
    mContent->setMinimumSize(kWidth, kHeight);
    setCentralWidget(mContent);

    FolderInfoGroupBox = new QGroupBox(mContent);
    FolderInfoGroupBox->setObjectName(QStringLiteral("FolderInfoGroupBox"));
    FolderInfoGroupBox->setGeometry(20, 20, 512, 502);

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
    FolderIdLabel = MakeLabel(QStringLiteral("FolderIdLabel"), FolderStatusTexts::kFolderID(), QRect(72, 66, 100, 20));
    FolderIdText = MakeValue(QStringLiteral("FolderIdText"), QRect(184, 66, 328, 20));
    PathLabel = MakeLabel(QStringLiteral("PathLabel"), FolderStatusTexts::kPath(), QRect(72, 98, 100, 20));
    Path = MakeValue(QStringLiteral("Path"), QRect(184, 98, 328, 20));
    LastScanLabel = MakeLabel(QStringLiteral("LastScanLabel"), FolderStatusTexts::kLastScan(), QRect(72, 130, 100, 20));
    LastScan = MakeValue(QStringLiteral("LastScan"), QRect(184, 130, 328, 20));
    LastChangeLabel =
        MakeLabel(QStringLiteral("LastChangeLabel"), FolderStatusTexts::kLastUpdate(), QRect(72, 162, 100, 20));
    LastChange = MakeValue(QStringLiteral("LastChange"), QRect(184, 162, 328, 20));
    Separator1 = MakeSeparator(QStringLiteral("Separator1"), QRect(20, 197, 512, 4));

    GlobalFoldersCanvas = picture(QStringLiteral("GlobalFoldersCanvas"), pictures::ForAppearance(QStringLiteral("folders20"), App::InDarkMode), QRect(40, 213, 20, 20));
    FilesLabel = MakeLabel(QStringLiteral("FilesLabel"), FolderStatusTexts::kFiles(), QRect(72, 213, 198, 20));
    ThisDeviceLabel =
        MakeLabel(QStringLiteral("ThisDeviceLabel"), FolderStatusTexts::kThisDevice(), QRect(72, 245, 76, 20));
    GlobalLabel = MakeLabel(QStringLiteral("GlobalLabel"), FolderStatusTexts::kGlobal(), QRect(72, 277, 76, 20));
    DifferenceLabel =
        MakeLabel(QStringLiteral("DifferenceLabel"), FolderStatusTexts::kDifference(), QRect(72, 309, 76, 20));
    FilesDeviceValue = MakeValue(QStringLiteral("FilesDeviceValue"), QRect(158, 245, 86, 20));
    FilesGlobalValue = MakeValue(QStringLiteral("FilesGlobalValue"), QRect(158, 277, 86, 20));
    FilesDifferenceValue = MakeValue(QStringLiteral("FilesDifferenceValue"), QRect(158, 309, 86, 20));
    LocalHddCanvas = picture(QStringLiteral("LocalHddCanvas"), pictures::ForAppearance(QStringLiteral("hdd20"), App::InDarkMode), QRect(257, 213, 20, 20));
    SizeLabel = MakeLabel(QStringLiteral("SizeLabel"), FolderStatusTexts::kSize(), QRect(292, 213, 198, 20));
    ThisDevice2Label =
        MakeLabel(QStringLiteral("ThisDevice2Label"), FolderStatusTexts::kThisDevice(), QRect(292, 245, 76, 20));
    Global2Label = MakeLabel(QStringLiteral("Global2Label"), FolderStatusTexts::kGlobal(), QRect(292, 277, 76, 20));
    Difference2Label =
        MakeLabel(QStringLiteral("Difference2Label"), FolderStatusTexts::kDifference(), QRect(292, 309, 76, 20));
    for (QLabel* bold : {FilesLabel, SizeLabel}) {
        QFont font = bold->font();
        font.setBold(true);
        bold->setFont(font);
    }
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
    Separator2 = MakeSeparator(QStringLiteral("Separator2"), QRect(20, 341, 512, 9));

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

    TabPanel1 = new QTabWidget(mContent);
    TabPanel1->setObjectName(QStringLiteral("TabPanel1"));
    TabPanel1->setGeometry(544, 4, 468, 518);
    ProgressListbox = MakeProgressList(QStringLiteral("ProgressListbox"), FolderStatusTexts::kFileHeading());
    SendingProgressListbox =
        MakeProgressList(QStringLiteral("SendingProgressListbox"), FolderStatusTexts::kDeviceHeading());
    for (ListView* list : {ProgressListbox, SendingProgressListbox}) {
        auto* page = new QWidget();
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(list);
        TabPanel1->addTab(page, list == ProgressListbox ? FolderStatusTexts::kReceiving() : FolderStatusTexts::kSending());
    }
    TabPanel1->setCurrentIndex(0);
    connect(TabPanel1, &QTabWidget::currentChanged, this, [this] {
        if (ListboxPausedCover->isVisible())
            PlaceCover();
    });

    // Made after the page panel, so it lies above it.
    ListboxPausedCover = new PausedCover(mContent);
    ListboxPausedCover->setGeometry(0, 0, 0, 0);
    ListboxPausedCover->hide();

    SetTabPanelOnActivity.setSingleShot(false);
    SetTabPanelOnActivity.setInterval(kTabSwitchPeriodMs);
    connect(&SetTabPanelOnActivity, &QTimer::timeout, this, [this] { SetTabPanelOnActivity_Action(); });

    // The menu bar takes its own height above the content.
    MainMenuBar::InstallOn(this);
    const int menuHeight = menuBar() ? menuBar()->sizeHint().height() : 0;
    resize(kWidth, kHeight + menuHeight);
    setMinimumSize(kWidth, kHeight + menuHeight);
    setMaximumSize(32000, 32000);
}

QLabel* FolderStatusWindow::MakeLabel(const QString& name, const QString& text, const QRect& place)
{
    auto* label = new QLabel(text, mContent);
    label->setObjectName(name);
    label->setGeometry(place);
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
    list->setFocusPolicy(Qt::ClickFocus);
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
    close();
    return true;
}

// ---- layout -----------------------------------------------------------------------------------

void FolderStatusWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    ApplyLayout();
}

void FolderStatusWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    ApplyLayout();
}

void FolderStatusWindow::ApplyLayout()
{
    if (!mContent)
        return;
    // The group box and the device list grow with the height, the page panel with both sides.
    const int dw = qMax(0, mContent->width() - kWidth);
    const int dh = qMax(0, mContent->height() - kHeight);
    FolderInfoGroupBox->setGeometry(20, 20, 512, 502 + dh);
    DevicesListbox->setGeometry(40, 396, 472, 112 + dh);
    TabPanel1->setGeometry(544, 4, 468 + dw, 518 + dh);
    if (ListboxPausedCover->isVisible())
        PlaceCover();
}

void FolderStatusWindow::PlaceCover()
{
    // Both lists fill their pages, which lie on one rectangle below the tabs.
    QWidget* page = TabPanel1->currentWidget();
    if (!page)
        return;
    ListboxPausedCover->setGeometry(QRect(page->mapTo(mContent, QPoint(0, 0)), page->size()));
    ListboxPausedCover->raise();
}

// ---- closing ----------------------------------------------------------------------------------

void FolderStatusWindow::closeEvent(QCloseEvent* event)
{
    Event_Close();
    QMainWindow::closeEvent(event);
}

void FolderStatusWindow::Event_Close()
{
    if (mTornDown)
        return;
    mTornDown = true;
    SetTabPanelOnActivity.stop();
    // Releasing a socket drops its outstanding request: no late answer reaches the window.
    dbStatusTimer.reset();
    dbStatusSocket.reset();
    dbNeedTimer.reset();
    dbNeedSocket.reset();
    if (FolderStatsSocket::HasInstance())
        FolderStatsSocket::GetInstance()->RemoveObserver(this);
    if (mConfiguration)
        mConfiguration->RemoveObserver(this);
    if (progressListController)
        progressListController->Detach();
    for (qsizetype i = App::FolderStatusWindows.size() - 1; i >= 0; --i) {
        if (App::FolderStatusWindows.at(i) == this) {
            App::FolderStatusWindows.removeAt(i);
            break;
        }
    }
}

// ---- folder facts -----------------------------------------------------------------------------

std::shared_ptr<Folder> FolderStatusWindow::folderObject() const
{
    Configuration* config = App::config ? App::config : Configuration::GetInstance();
    return config->GetFolderByID(folderID);
}

void FolderStatusWindow::ClearFieldContents()
{
    for (QLabel* label : {FolderIdText, FolderName, Path, LastScan, LastChange, FilesDeviceValue, FilesDifferenceValue,
                          FilesGlobalValue})
        label->setText(QString());
    // The byte labels keep their counts; only the shown text goes.
    for (BytesLabel* label : {SizeDeviceValue, SizeGlobalValue, SizeDifferenceValue})
        label->setText(QString());
}

void FolderStatusWindow::LoadFolderData(const QVariantMap& entry)
{
    folderID = folder.value(QStringLiteral("id")).toString();
    FolderIdText->setText(folderID);
    const QString path = entry.value(QStringLiteral("path")).toString();
    // A long path keeps its start and its end; the tip holds all of it.
    Path->setText(Path->fontMetrics().elidedText(path, Qt::ElideMiddle, Path->width()));
    Path->setToolTip(path.isEmpty() ? QString() : ListView::PlainTip(path));
    QString name = entry.value(QStringLiteral("label")).toString();
    // The partner delivery folder carries the user's e-mail address as its label: it shows
    // under its name on disk while that folder exists.
    if (!App::emailAddress.isEmpty() && SameText(name, App::emailAddress) && !path.isEmpty()) {
        const QFileInfo onDisk(QDir::cleanPath(path));
        if (onDisk.exists())
            name = onDisk.fileName();
    }
    FolderName->setText(name);
    LoadDeviceList(entry);
}

// ---- shared-with devices ----------------------------------------------------------------------

void FolderStatusWindow::LoadDeviceList(const QVariantMap& entry)
{
    if (!entry.contains(QStringLiteral("devices")))
        return;
    const QVariant devices = entry.value(QStringLiteral("devices"));
    if (devices.typeId() != QMetaType::QVariantList) {
        App::tracelog(QStringLiteral("FolderStatusWindow.LoadDeviceList: the devices are not a list"));
        return;
    }
    Configuration* config = App::config ? App::config : Configuration::GetInstance();
    QList<std::shared_ptr<DeviceListItem>> items;
    for (const QVariant& value : devices.toList()) {
        const QVariant deviceID = value.toMap().value(QStringLiteral("deviceID"));
        // A malformed entry is skipped; the good ones beside it are still listed.
        if (value.typeId() != QMetaType::QVariantMap || deviceID.typeId() != QMetaType::QString) {
            App::tracelog(QStringLiteral("FolderStatusWindow.LoadDeviceList: a device entry without an ID"));
            continue;
        }
        const QString id = deviceID.toString();
        if (!mMyID.isEmpty() && SameText(id, mMyID))
            continue;
        auto item = std::make_shared<DeviceListItem>();
        item->id = id;
        if (const std::shared_ptr<Device> device = config->GetDeviceByID(id)) {
            item->Name = IsPartnerDevice(id) ? FolderStatusTexts::kPartnerName() : device->name;
            item->State = device->state;
            item->Paused = device->paused;
        }
        items.append(item);
    }
    std::stable_sort(items.begin(), items.end(), [](const auto& first, const auto& second) {
        return SortDevicesByName(*first, *second) < 0;
    });
    for (const auto& item : std::as_const(items)) {
        const int row = DevicesListbox->AddRow();
        DevicesListbox->SetCellText(row, 0, IsPartnerDevice(item->id) ? FolderStatusTexts::kPartnerName() : item->Name);
        DevicesListbox->SetRowTag(row, item);
        DevicesListbox->SetCellText(row, 1, QString());
        deviceRowLookupDict.insert(item->id, row);
    }
}

qint64 FolderStatusWindow::SortDevicesByName(const DeviceListItem& first, const DeviceListItem& second)
{
    const QString a = first.Name.isEmpty() ? first.id : first.Name;
    const QString b = second.Name.isEmpty() ? second.id : second.Name;
    const int order = a.compare(b, Qt::CaseInsensitive);
    return order > 0 ? 1 : (order < 0 ? -1 : 0);
}

void FolderStatusWindow::updateDeviceStatus(const QString& deviceID, const QString& status)
{
    try {
        const auto it = deviceRowLookupDict.constFind(deviceID);
        if (it == deviceRowLookupDict.constEnd())
            return;
        const int row = it.value();
        if (row < 0 || row > DevicesListbox->LastRowIndex())
            return;
        auto item = std::dynamic_pointer_cast<DeviceListItem>(DevicesListbox->RowTagAt(row));
        if (!item)
            return;
        item->State = status;
        // Setting the cell repaints it, and with it the dot.
        DevicesListbox->SetCellText(row, 1, QString());
    } catch (const std::exception&) {
        // The row keeps its previous state.
    }
}

bool FolderStatusWindow::DevicesListbox_CellTextPaint(QPainter& g, int row, int column, const QRect& cell)
{
    if (column != 1 || row >= DevicesListbox->RowCount())
        return false;
    auto item = std::dynamic_pointer_cast<DeviceListItem>(DevicesListbox->RowTagAt(row));
    if (!item)
        return false;
    StatusDots::PaintCentred(g, pictures::ByName(StatusDots::ForDeviceState(item->State)), cell);
    return false;
}

bool FolderStatusWindow::DevicesListbox_CellBackgroundPaint(QPainter& g, int row, int, const QRect& cell)
{
    RowShading::Paint(g, row, cell, App::InDarkMode);
    return false;
}

// ---- pausing and resuming ---------------------------------------------------------------------

void FolderStatusWindow::setPausedStatus(bool paused)
{
    if (paused)
        PauseFolder();
    else
        ResumeFolder();
}

void FolderStatusWindow::PauseFolder()
{
    if (dbNeedTimer)
        dbNeedTimer->setRunning(false);
    if (dbStatusTimer)
        dbStatusTimer->setRunning(false);
    PlaceCover();
    ListboxPausedCover->show();
    ListboxPausedCover->raise();
    PauseFolderButton->setText(FolderStatusTexts::kUnpauseFolder());
}

void FolderStatusWindow::ResumeFolder()
{
    if (dbNeedTimer)
        dbNeedTimer->setRunning(true);
    if (dbStatusTimer)
        dbStatusTimer->setRunning(true);
    ListboxPausedCover->resize(0, 0);
    ListboxPausedCover->hide();
    PauseFolderButton->setText(FolderStatusTexts::kPauseFolder());
}

void FolderStatusWindow::PauseFolderButton_Action()
{
    const std::shared_ptr<Folder> record = folderObject();
    if (!record)
        return;
    // The record decides, not the caption: it may have changed by another way.
    App::PauseOrResumeFolder(folderID, !record->paused);
}

void FolderStatusWindow::PauseFolderButton_Open()
{
    const std::shared_ptr<Folder> record = folderObject();
    PauseFolderButton->setText(record && record->paused ? FolderStatusTexts::kUnpauseFolder()
                                                        : FolderStatusTexts::kPauseFolder());
}

void FolderStatusWindow::ListboxPausedCover_Open()
{
    const std::shared_ptr<Folder> record = folderObject();
    if (record && record->paused) {
        PlaceCover();
        ListboxPausedCover->show();
    } else {
        ListboxPausedCover->hide();
        ListboxPausedCover->resize(0, 0);
    }
}

void FolderStatusWindow::ProgressListbox_Open()
{
    ProgressListbox->SetColumnAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
}

void FolderStatusWindow::SendingProgressListbox_Open()
{
    SendingProgressListbox->SetColumnAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
}

void FolderStatusWindow::SetTabPanelOnActivity_Action()
{
    try {
        const std::shared_ptr<Folder> record = folderObject();
        if (!record || record->paused)
            return;
        const int receiving = ProgressListbox->RowCount();
        const int sending = SendingProgressListbox->RowCount();
        const int shown = TabPanel1->currentIndex();
        if (receiving > 0 && sending == 0 && shown == 1)
            TabPanel1->setCurrentIndex(0);
        else if (sending > 0 && receiving == 0 && shown == 0)
            TabPanel1->setCurrentIndex(1);
    } catch (...) {
        // The next tick tries again.
    }
}

// ---- statistics and database figures ----------------------------------------------------------

void FolderStatusWindow::Update(const QVariantMap& payload)
{
    if (IsConfigurationPayload(payload)) {
        CloseIfFolderLeft(payload);
        return;
    }
    // Folder IDs match without regard to letter case.
    const QString key = KeyOf(payload, folderID);
    if (mTornDown || key.isEmpty())
        return;
    try {
        const QVariantMap stats = StatsObject(payload, key);
        const QVariantMap lastFile = StatsObject(stats, QStringLiteral("lastFile"));
        const QDateTime when = StatsDate(lastFile, QStringLiteral("at"));
        const QString name = FolderStatusTexts::CutAtCharacter(lastFile.value(QStringLiteral("filename")).toString(), 22);
        // The daemon's "nothing received yet" is the year 1.
        if (when.date().year() == 1) {
            LastChange->setText(FolderStatusTexts::kNoLastFile());
        } else {
            LastChange->setText(DateLabelText(when) + QStringLiteral(" - ") + name + QChar(0x2026));
            lastChangeHelpTag = FolderStatusTexts::kLastFileSyncedTip() + CR() + name + CR() + CR()
                                + FolderStatusTexts::kDateTip() + CR() + DateTipText(when);
            LastChange->setToolTip(ListView::PlainTip(lastChangeHelpTag));
        }
        LastScan->setText(DateLabelText(StatsDate(stats, QStringLiteral("lastScan"))));
    } catch (const std::exception&) {
        // What the earlier steps showed stays; the next payload tries again.
    }
}

bool FolderStatusWindow::IsConfigurationPayload(const QVariantMap& payload)
{
    return payload.contains(QStringLiteral("version")) && payload.contains(QStringLiteral("devices"))
           && payload.value(QStringLiteral("folders")).typeId() == QMetaType::QVariantList;
}

void FolderStatusWindow::CloseIfFolderLeft(const QVariantMap& configuration)
{
    if (mTornDown)
        return;
    const QVariantList folders = configuration.value(QStringLiteral("folders")).toList();
    for (const QVariant& entry : folders) {
        if (SameText(entry.toMap().value(QStringLiteral("id")).toString(), folderID))
            return;
    }
    App::tracelog(QStringLiteral("FolderStatusWindow: folder ") + folderID
                  + QStringLiteral(" left the configuration; the window closes"));
    // After the publisher's pass: closing takes the window off the publisher's list.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void FolderStatusWindow::UpdateStateNumbers(const QVariantMap& status)
{
    if (mTornDown)
        return;
    qint64 globalBytes = 0, globalFiles = 0, localBytes = 0, localFiles = 0;
    try {
        const QJsonObject answer = QJsonObject::fromVariantMap(status);
        globalBytes = CountOf(answer, QStringLiteral("globalBytes"));
        globalFiles = CountOf(answer, QStringLiteral("globalFiles"));
        localBytes = CountOf(answer, QStringLiteral("localBytes"));
        localFiles = CountOf(answer, QStringLiteral("localFiles"));
    } catch (const std::exception&) {
        // Not a figure: the window keeps what it shows.
        return;
    }
    SizeGlobalValue->setBytes(globalBytes);
    SizeDeviceValue->setBytes(localBytes);
    SizeDifferenceValue->setBytes(qAbs(globalBytes - localBytes));
    FilesGlobalValue->setText(BytesLabel::GroupedDigits(globalFiles));
    FilesDeviceValue->setText(BytesLabel::GroupedDigits(localFiles));
    FilesDifferenceValue->setText(BytesLabel::GroupedDigits(qAbs(globalFiles - localFiles)));
    SizeDeviceValue->toggleDisplay();
    SizeGlobalValue->toggleDisplay();
    SizeDifferenceValue->toggleDisplay();
    // In sync is a matter of bytes alone.
    folderIsSynced = globalBytes == localBytes;
    if (folderIsSynced && progressListController)
        progressListController->Clear();
}

void FolderStatusWindow::HandleDBNeedUpdate(const QVariantMap& page)
{
    if (!mTornDown && progressListController)
        progressListController->HandleDBNeedUpdate(page);
}

void FolderStatusWindow::HandleFolderCompletion(const QString& folderID, const QVariantMap& data)
{
    const QList<FolderStatusWindow*> windows = App::FolderStatusWindows;
    for (FolderStatusWindow* window : windows) {
        if (window && window->folderID.compare(folderID, Qt::CaseInsensitive) == 0 && window->deviceProgressController)
            window->deviceProgressController->UpdateFolderCompletion(data);
    }
}
