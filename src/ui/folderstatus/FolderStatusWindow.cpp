#include "ui/folderstatus/FolderStatusWindow.h"

#include "base/App.h"
#include "widgetkit/MessageBoxes.h"
#include "ui/folderstatus/FolderCalls.h"
#include "widgetkit/MainMenuBar.h"
#include "widgetkit/Pictures.h"
#include "common/ConnectionSettings.h"
#include "common/DateText.h"
#include "common/LocalizedConstants.h"
#include "platform/OutsideText.h"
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
#include "daemonclient/Status.h"
#include "events/EventItem.h"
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
    const QString partner = App::PartnerDeviceID.trimmed();
    return !partner.isEmpty() && SameText(deviceID, partner);
}

// A count of a database status answer; a missing member counts as 0.
qint64 CountOf(const QJsonObject& status, const QString& key)
{
    if (!status.contains(key) || status.value(key).isNull())
        return 0;
    return JsonRead::Integer(status, key);
}

// The daemon writes its zero time, the year 1, for what has not happened yet: nothing received,
// a folder never scanned. No date the window shows is such a time.
bool IsNever(const QDateTime& date)
{
    return date.date().year() == 1;
}

QString DateLabelText(const QDateTime& date)
{
    return IsNever(date) ? FolderStatusTexts::kNoDate() : QLocale().toString(date.toLocalTime(), QLocale::ShortFormat);
}

QString DateTipText(const QDateTime& date)
{
    return IsNever(date) ? FolderStatusTexts::kNoDate() : QLocale().toString(date.toLocalTime(), QLocale::LongFormat);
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
        tavrin::MessageBoxes::ShowWarning(FolderStatusTexts::kOpenFailed());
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
        tavrin::FolderCalls::FolderStatusWindows.append(this);
        deviceRowLookupDict.clear();
        ClearFieldContents();
        LoadFolderData(folder);
        FolderStatsSocket::GetInstance()->RegisterObserver(this);
        // The published configuration tells when the folder has left it.
        mConfiguration = App::config ? App::config : Configuration::GetInstance();
        mConfigurationHook = std::make_unique<ObserverHook>(
            [this](const QVariantMap& configuration) { FollowConfiguration(configuration); });
        mConfiguration->RegisterObserver(mConfigurationHook.get());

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

        // The same word on the daemon's silence as the main window's; a window opened during one
        // shows it from the start.
        mStatus = Status::GetInstance();
        mStatusHook = std::make_unique<ObserverHook>([this](const QVariantMap& payload) {
            if (const auto answering = payload.constFind(QStringLiteral("daemonAnswering")); answering != payload.cend())
                ShowDaemonAnswering(answering->toBool());
        });
        mStatus->RegisterObserver(mStatusHook.get());
        if (!mStatus->IsAnswering())
            ShowDaemonAnswering(false);
    } catch (...) {
        // No half-built window stays listed, registered or polling.
        Event_Close();
        throw;
    }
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
    if (mConfiguration && mConfigurationHook)
        mConfiguration->RemoveObserver(mConfigurationHook.get());
    if (mStatus && mStatusHook)
        mStatus->RemoveObserver(mStatusHook.get());
    if (progressListController)
        progressListController->Detach();
    for (qsizetype i = tavrin::FolderCalls::FolderStatusWindows.size() - 1; i >= 0; --i) {
        if (tavrin::FolderCalls::FolderStatusWindows.at(i) == this) {
            tavrin::FolderCalls::FolderStatusWindows.removeAt(i);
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
    for (QLabel* label : {FolderIDText, FolderName, Path, LastScan, LastChange, FilesDeviceValue, FilesDifferenceValue,
                          FilesGlobalValue})
        label->setText(QString());
    // The byte labels keep their counts; only the shown text goes.
    for (BytesLabel* label : {SizeDeviceValue, SizeGlobalValue, SizeDifferenceValue})
        label->setText(QString());
}

void FolderStatusWindow::LoadFolderData(const QVariantMap& entry)
{
    folderID = folder.value(QStringLiteral("id")).toString();
    // The folder's ID, path and name come from outside: drawn with what would act or hide in
    // them written out.
    FolderIDText->setText(OutsideText::OnItsOwn(folderID));
    const QString path = entry.value(QStringLiteral("path")).toString();
    const QString shownPath = OutsideText::OnItsOwn(path);
    // A long path keeps its start and its end; the tip holds all of it.
    Path->setText(Path->fontMetrics().elidedText(shownPath, Qt::ElideMiddle, Path->width()));
    Path->setToolTip(path.isEmpty() ? QString() : ListView::WrittenTip(shownPath));
    QString name = entry.value(QStringLiteral("label")).toString();
    // The partner delivery folder carries the user's e-mail address as its label: it shows
    // under its name on disk while that folder exists.
    if (!App::emailAddress.isEmpty() && SameText(name, App::emailAddress) && !path.isEmpty()) {
        const QFileInfo onDisk(QDir::cleanPath(path));
        if (onDisk.exists())
            name = onDisk.fileName();
    }
    FolderName->setText(OutsideText::OnItsOwn(name));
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
    // A silent daemon says nothing of its connections: the last one read is no longer current.
    const QString dot = mDaemonSilent ? StatusDots::ForDeviceState(QString()) : StatusDots::ForDeviceState(item->State);
    StatusDots::PaintCentred(g, pictures::ByName(dot), cell, *DevicesListbox, row);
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
    mShownPaused = true;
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
    mShownPaused = false;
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
    tavrin::FolderCalls::PauseOrResumeFolder(folderID, !record->paused);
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
    mShownPaused = record && record->paused;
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
        const int shown = ProgressTabs->currentIndex();
        if (receiving > 0 && sending == 0 && shown == 1)
            ProgressTabs->setCurrentIndex(0);
        else if (sending > 0 && receiving == 0 && shown == 0)
            ProgressTabs->setCurrentIndex(1);
    } catch (...) {
        // The next tick tries again.
    }
}

// ---- a daemon that does not answer --------------------------------------------------------------

void FolderStatusWindow::ShowDaemonAnswering(bool answering)
{
    if (mTornDown)
        return;
    // Greyed, the rows and figures still show what was last read, but not as if it were current:
    // a bar keeps its length without its colour.
    for (QWidget* shown : std::initializer_list<QWidget*>{ProgressListbox, SendingProgressListbox, FilesDeviceValue,
                                                         FilesGlobalValue, FilesDifferenceValue, SizeDeviceValue,
                                                         SizeGlobalValue, SizeDifferenceValue})
        shown->setEnabled(answering);
    DaemonSilentLabel->setVisible(!answering);
    mDaemonSilent = !answering;
    DevicesListbox->viewport()->update();
    if (!answering)
        return;
    // What changed during the silence is read at once rather than at the pollers' next ticks;
    // a paused folder's pollers stay still.
    if (dbStatusTimer && dbStatusTimer->isActive())
        dbStatusSocket->Check();
    if (dbNeedTimer && dbNeedTimer->isActive())
        dbNeedSocket->Check();
}

// ---- statistics and database figures ----------------------------------------------------------

void FolderStatusWindow::Update(const QVariantMap& payload)
{
    // Exactly this folder's entry: the daemon tells apart IDs that differ only in letter case.
    if (mTornDown || !payload.contains(folderID))
        return;
    try {
        const QVariantMap stats = StatsObject(payload, folderID);
        const QVariantMap lastFile = StatsObject(stats, QStringLiteral("lastFile"));
        const QDateTime when = StatsDate(lastFile, QStringLiteral("at"));
        const QString name = FolderStatusTexts::CutAtCharacter(lastFile.value(QStringLiteral("filename")).toString(), 22);
        // Nothing received yet: no date and no name, and the tip keeps the last file it named.
        if (IsNever(when)) {
            LastChange->setText(FolderStatusTexts::kNoDate());
        } else {
            const QString shownName = OutsideText::OnItsOwn(name);
            LastChange->setText(DateLabelText(when) + QStringLiteral(" - ") + shownName + QChar(0x2026));
            lastChangeHelpTag = FolderStatusTexts::kLastFileSyncedTip() + CR() + shownName + CR() + CR()
                                + FolderStatusTexts::kDateTip() + CR() + DateTipText(when);
            LastChange->setToolTip(ListView::WrittenTip(lastChangeHelpTag));
        }
        LastScan->setText(DateLabelText(StatsDate(stats, QStringLiteral("lastScan"))));
    } catch (const std::exception&) {
        // What the earlier steps showed stays; the next payload tries again.
    }
}

void FolderStatusWindow::FollowConfiguration(const QVariantMap& configuration)
{
    if (CloseIfFolderLeft(configuration))
        return;
    const std::shared_ptr<Folder> record = folderObject();
    if (record && record->paused != mShownPaused)
        setPausedStatus(record->paused);
}

bool FolderStatusWindow::CloseIfFolderLeft(const QVariantMap& configuration)
{
    // Only a whole configuration tells that the folder has gone: the error payload of a fetch or
    // post that failed (a daemon restarting) lists no folders at all.
    if (mTornDown || !Configuration::IsConfigurationPayload(configuration))
        return true;
    const QVariantList folders = configuration.value(QStringLiteral("folders")).toList();
    for (const QVariant& entry : folders) {
        if (entry.toMap().value(QStringLiteral("id")).toString() == folderID)
            return false;
    }
    App::tracelog(QStringLiteral("FolderStatusWindow: folder ") + folderID
                  + QStringLiteral(" left the configuration; the window closes"));
    // After the publisher's pass: closing takes the window off the publisher's list.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    return true;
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

void FolderStatusWindow::HandleFolderCompletion(const QString& folderID, const tavrin::EventItem& event)
{
    const QList<FolderStatusWindow*> windows = tavrin::FolderCalls::FolderStatusWindows;
    for (FolderStatusWindow* window : windows) {
        if (window && window->folderID == folderID && window->deviceProgressController)
            window->deviceProgressController->UpdateFolderCompletion(event.Data());
    }
}
