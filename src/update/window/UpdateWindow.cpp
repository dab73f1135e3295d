#include "update/window/VanuUpdateWindow.h"

#include "base/App.h"
#include "widgetkit/MessageBoxes.h"
#include "widgetkit/Pictures.h"
#include "common/RuntimeException.h"
#include "widgetkit/ModalSeam.h"
#include "update/BinaryInformation.h"
#include "update/FileHelpers.h"
#include "update/HTTPSocketAsync.h"
#include "update/UpdateInformation.h"
#include "update/UpdateInitiater.h"
#include "update/VanuLocale.h"
#include "update/VersionText.h"
#include "update/ZipShell.h"
#include "update/window/HelperReleaseNotesView.h"
#include "widgetkit/ExternalOpener.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>

using Vanu::UpdateChecker;

namespace {

QPointer<VanuUpdateWindow>& sharedWindow()
{
    static QPointer<VanuUpdateWindow> window;
    return window;
}

VanuUpdateWindow::NotesViewFactory& notesViewFactory()
{
    static VanuUpdateWindow::NotesViewFactory factory;
    return factory;
}

int& stallPeriodForTests()
{
    static int ms = 0;
    return ms;
}

constexpr int kStallPeriodMs = 5000;

QLabel* makeLabel(QWidget* parent, const QString& text, const QRect& bounds, bool bold, bool small)
{
    auto* label = new QLabel(parent);
    // Names and notices carry text from the feed: never rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setGeometry(bounds);
    label->setAttribute(Qt::WA_TranslucentBackground);
    QFont font = label->font();
    font.setBold(bold);
    if (small)
        font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    return label;
}

QPushButton* makeButton(QWidget* parent, const QString& caption, const QRect& bounds)
{
    auto* button = new QPushButton(caption, parent);
    button->setGeometry(bounds);
    button->setAutoDefault(false);
    return button;
}

} // namespace

// ---- Construction ----

VanuUpdateWindow::VanuUpdateWindow(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    Layout();
    CreateControls();
    // However the application quits, the window's own close work runs.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { close(); });
    show();
}

VanuUpdateWindow::~VanuUpdateWindow()
{
    SetCurrentUpdate(nullptr);
    if (mHsSocket)
        mHsSocket->disconnect(this);
    if (mShZipper)
        mShZipper->disconnect(this);
}

VanuUpdateWindow* VanuUpdateWindow::GetInstance()
{
    if (!sharedWindow())
        sharedWindow() = new VanuUpdateWindow();
    return sharedWindow();
}

void VanuUpdateWindow::ShowOffer(const std::shared_ptr<UpdateChecker>& checker, const UpdateChecker::Candidates& entries)
{
    UpdateChecker::Candidates offer = entries;
    GetInstance()->ChooseUpdate(checker, offer);
}

void VanuUpdateWindow::SetNotesViewFactoryForTests(NotesViewFactory factory)
{
    notesViewFactory() = std::move(factory);
}

void VanuUpdateWindow::SetStallPeriodForTests(int ms)
{
    stallPeriodForTests() = ms;
}

void VanuUpdateWindow::Layout()
{
    setWindowTitle(VanuLocale::kWindowTitle(QString()));
    // A document window without close, minimise, maximise or full-screen buttons.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    setFixedSize(732, 124);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void VanuUpdateWindow::CreateControls()
{
    mLblInstallMessage = makeLabel(this, VanuLocale::kDownloadingMessage(), QRect(240, 81, 152, 20), false, false);
    mLblInstallMessage->setWordWrap(true);
    mLblInstallMessage->hide();

    const NotesViewFactory& factory = notesViewFactory();
    auto makeViewer = [this, &factory]() -> Vanu::ReleaseNotesView* {
        if (factory)
            return factory(this, this);
        return new Vanu::HelperReleaseNotesView(this, this);
    };
    mHvNotes = makeViewer();
    mHvNotes->widget()->setGeometry(149, 84, 0, 0);
    mHvNotes->widget()->hide();
    mHvNotes->setNavigationFilter([this](const QUrl& url) { return hvNotes_CancelLoad(url); });
    connect(mHvNotes, &Vanu::ReleaseNotesView::newWindowRequested, this, [this](const QUrl& url) {
        guarded("hvNotes_NewWindow", [&] {
            // The page goes to the hidden viewer, which hands it to the browser instead of loading it.
            if (Vanu::ReleaseNotesView* viewer = hvNotes_NewWindow(); viewer == mHvNewWindow)
                hvNewWindow_CancelLoad(url);
        });
    });
    connect(mHvNotes, &Vanu::ReleaseNotesView::loadError, this, &VanuUpdateWindow::hvNotes_Error);

    mBtnOK = makeButton(this, VanuLocale::kInstallButton(), QRect(566, 81, 150, 20));
    mBtnOK->setDefault(true);
    connect(mBtnOK, &QPushButton::clicked, this, &VanuUpdateWindow::btnOK_Action);

    mBtnSkipVersion = makeButton(this, VanuLocale::kSkipVersionButton(), QRect(149, 81, 150, 20));
    connect(mBtnSkipVersion, &QPushButton::clicked, this,
            [this] { guarded("btnSkipVersion_Action", [this] { btnSkipVersion_Action(); }); });

    mPbProgress = new QProgressBar(this);
    mPbProgress->setGeometry(153, 98, 117, 20);
    mPbProgress->setRange(0, 100);
    mPbProgress->setValue(0);
    mPbProgress->setTextVisible(false);
    mPbProgress->hide();

    mLblMain = makeLabel(this, QStringLiteral("Untitled"), QRect(149, 14, 563, 20), true, false);
    mLblSecondary = makeLabel(this, QStringLiteral("Untitled"), QRect(149, 39, 563, 25), false, false);
    mLblSecondary->setWordWrap(true);
    mLabel1 = makeLabel(this, VanuLocale::kReleaseNotesLabel(), QRect(149, 64, 0, 0), true, true);
    mLabel1->setEnabled(false);
    mLabel1->hide();

    mShZipper = new Vanu::ZipShell(this);
    mShZipper->Synchronous = false;
    connect(mShZipper, &Vanu::ZipShell::DecompressCompleted, this, [this](const QString& archive, const QString& folder) {
        guarded("shZipper_DecompressCompleted", [&] { shZipper_DecompressCompleted(archive, folder); });
    });
    connect(mShZipper, &Vanu::ZipShell::Error, this, [this] { guarded("shZipper_Error", [this] { shZipper_Error(); }); });

    mHvNewWindow = makeViewer();
    mHvNewWindow->widget()->setGeometry(-345, 119, 300, 200);
    mHvNewWindow->widget()->hide();
    mHvNewWindow->setNavigationFilter([this](const QUrl& url) { return hvNewWindow_CancelLoad(url); });

    mLblVersions = makeLabel(this, VanuLocale::kVersionsLabel(), QRect(20, 64, 117, 20), true, true);
    mLblVersions->setEnabled(false);
    mLblVersions->hide();

    mPumUpdates = new QComboBox(this);
    mPumUpdates->setGeometry(36, 87, 101, 20);
    mPumUpdates->setEnabled(false);
    mPumUpdates->hide();
    connect(mPumUpdates, &QComboBox::activated, this, [this] { guarded("pumUpdates_Change", [this] { pumUpdates_Change(); }); });

    mTmrTimeout = new QTimer(this);
    mTmrTimeout->setInterval(stallPeriodForTests() > 0 ? stallPeriodForTests() : kStallPeriodMs);
    mTmrTimeout->setSingleShot(true);
    connect(mTmrTimeout, &QTimer::timeout, this, [this] { guarded("tmrTimeout_Action", [this] { tmrTimeout_Action(); }); });

    mHsSocket = new Vanu::HTTPSocketAsync(this);
    connect(mHsSocket, &Vanu::HTTPSocketAsync::ReceiveProgress, this, [this](qint64 received, qint64 total) {
        guarded("hsSocket_ReceiveProgress", [&] { hsSocket_ReceiveProgress(received, total); });
    });
    connect(mHsSocket, &Vanu::HTTPSocketAsync::Error, this, [this](QNetworkReply::NetworkError code, const QString& message) {
        guarded("hsSocket_Error", [&] { hsSocket_Error(qint64(int(code)), message); });
    });
    connect(mHsSocket, &Vanu::HTTPSocketAsync::FileReceived, this,
            [this](const QString& url, qint64 status, const QString& file) {
                guarded("hsSocket_FileReceived", [&] { hsSocket_FileReceived(url, status, file); });
            });

    mCanvas1 = new QLabel(this);
    mCanvas1->setGeometry(20, 9, 101, 100);
    mCanvas1->setAttribute(Qt::WA_TranslucentBackground);
    mCanvas1->setFocusPolicy(Qt::NoFocus);
    mCanvas1->setAlignment(Qt::AlignCenter);
    const QPixmap backdrop = appicongold128();
    if (!backdrop.isNull())
        mCanvas1->setPixmap(backdrop.scaled(mCanvas1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));

    mBtnCancel = makeButton(this, VanuLocale::kRemindMeLaterButton(), QRect(404, 81, 150, 20));
    connect(mBtnCancel, &QPushButton::clicked, this, &VanuUpdateWindow::btnCancel_Action);

    // Only the three buttons take the focus, in this order.
    for (QWidget* widget : {static_cast<QWidget*>(mLblInstallMessage), static_cast<QWidget*>(mLblMain),
                            static_cast<QWidget*>(mLblSecondary), static_cast<QWidget*>(mLabel1),
                            static_cast<QWidget*>(mLblVersions), static_cast<QWidget*>(mCanvas1)})
        widget->setFocusPolicy(Qt::NoFocus);
    setTabOrder(mBtnOK, mBtnCancel);
    setTabOrder(mBtnCancel, mBtnSkipVersion);
}

void VanuUpdateWindow::guarded(const char* name, const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const tavrin::RuntimeException& error) {
        App::tracelog(QStringLiteral("ERROR: ") + error.Message() + QStringLiteral(" in VanuUpdateWindow.")
                      + QLatin1String(name));
        tavrin::MessageBoxes::ShowWarning(error.Message());
    } catch (const std::exception& error) {
        App::tracelog(QStringLiteral("ERROR: ") + QString::fromLocal8Bit(error.what()) + QStringLiteral(" in VanuUpdateWindow.")
                      + QLatin1String(name));
        tavrin::MessageBoxes::ShowWarning(QString::fromLocal8Bit(error.what()));
    }
}

// ---- Window events ----

void VanuUpdateWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!mOpened) {
        mOpened = true;
        guarded("Event_Open", [this] { Event_Open(); });
    }
}

void VanuUpdateWindow::closeEvent(QCloseEvent* event)
{
    if (event->spontaneous() && !App::IsClosing) {
        // The window has no close box; a close from the desktop is the Cancel button.
        event->ignore();
        QTimer::singleShot(0, this, [this] { btnCancel_Action(); });
        return;
    }
    if (!mClosed) {
        mClosed = true;
        guarded("Event_Close", [this] { Event_Close(); });
    }
    event->accept();
}

void VanuUpdateWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mBtnOK->isVisible() && mBtnOK->isEnabled())
            mBtnOK->click();
        return;
    case Qt::Key_Escape:
        if (mBtnCancel->isVisible() && mBtnCancel->isEnabled())
            mBtnCancel->click();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void VanuUpdateWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!mBackgroundImage.isNull())
        painter.drawImage(rect(), mBackgroundImage);
    const QRect notes = mHvNotes->widget()->geometry();
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(notes.left() - 1, notes.top() - 1, notes.width() + 2, notes.height() + 2).adjusted(0, 0, -1, -1));
}

// ---- The offer ----

void VanuUpdateWindow::Event_Open()
{
    // The base of the release-notes page: a file of our own that the close removes.
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/vanu-notes-XXXXXX.html"));
    file.setAutoRemove(false);
    if (!file.open())
        throw tavrin::RuntimeException(QStringLiteral("No temporary file could be made: ") + file.errorString());
    mRelativeToFolderItem = file.fileName();
    file.close();
    mDeleteOnClose.append(mRelativeToFolderItem);
}

void VanuUpdateWindow::ChooseUpdate(const std::shared_ptr<UpdateChecker>& checker, UpdateChecker::Candidates& entries)
{
    mChecker = checker;
    mCurrentStage = StageChoosing;
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a->VersionAsDouble() < b->VersionAsDouble(); });
    std::reverse(entries.begin(), entries.end());
    {
        const QSignalBlocker blocker(mPumUpdates);
        mPumUpdates->clear();
        mRows.clear();
        for (const Entry& entry : entries) {
            mPumUpdates->addItem(entry->Version);
            mRows.append(entry);
        }
    }
    selectRow(0);
    if (entries.size() == 1) {
        mLblVersions->hide();
        mPumUpdates->hide();
    }
}

void VanuUpdateWindow::selectRow(int row)
{
    {
        const QSignalBlocker blocker(mPumUpdates);
        mPumUpdates->setCurrentIndex(row);
    }
    pumUpdates_Change();
}

VanuUpdateWindow::Entry VanuUpdateWindow::selectedEntry() const
{
    const int row = mPumUpdates->currentIndex();
    return row >= 0 && row < mRows.size() ? mRows.at(row) : nullptr;
}

void VanuUpdateWindow::pumUpdates_Change()
{
    SetCurrentUpdate(nullptr);
    const Entry entry = selectedEntry();
    if (!entry) {
        if (mPumUpdates->count() > 0)
            selectRow(0);
        return;
    }
    DisplayVersionInfo(entry);
    SetCurrentUpdate(entry);
}

void VanuUpdateWindow::SetCurrentUpdate(const Entry& entry)
{
    for (const QMetaObject::Connection& connection : std::as_const(mCurrentUpdateConnections))
        disconnect(connection);
    mCurrentUpdateConnections.clear();
    mCurrentUpdate = entry;
    if (!entry)
        return;
    Vanu::UpdateInformation* sender = entry.get();
    mCurrentUpdateConnections << connect(sender, &Vanu::UpdateInformation::ImageReceived, this, [this, sender] {
        guarded("CurrentUpdate_ImageReceived", [&] { CurrentUpdate_ImageReceived(sender); });
    });
    mCurrentUpdateConnections << connect(sender, &Vanu::UpdateInformation::ReleaseNotesReceived, this, [this, sender] {
        guarded("CurrentUpdate_ReleaseNotesReceived", [&] { CurrentUpdate_ReleaseNotesReceived(sender); });
    });
}

void VanuUpdateWindow::CurrentUpdate_ImageReceived(Vanu::UpdateInformation* sender)
{
    if (mCurrentUpdate && mCurrentUpdate.get() == sender)
        ChangeBackgroudImage(mCurrentUpdate);
}

void VanuUpdateWindow::CurrentUpdate_ReleaseNotesReceived(Vanu::UpdateInformation* sender)
{
    if (mCurrentUpdate && mCurrentUpdate.get() == sender)
        DisplayVersionInfo(mCurrentUpdate);
}

QString VanuUpdateWindow::AppName()
{
    if (mAppName.isEmpty())
        mAppName = VanuLocale::kThisApplication();
    return mAppName;
}

void VanuUpdateWindow::DisplayVersionInfo(const Entry& entry)
{
    mLoading = true;
    SetAppName(entry->AppName);
    QString secondary;
    if (mPumUpdates->count() == 1)
        secondary = VanuLocale::kSecondaryNoticeOne().replace(QStringLiteral("<<NewVersion>>"), entry->Version);
    else
        secondary = VanuLocale::kSecondaryNoticeMultiple();
    mLblMain->setText(VanuLocale::kMainNotice().replace(QStringLiteral("<<AppName>>"), AppName()));
    secondary.replace(QStringLiteral("<<ThisVersion>>"), Vanu::AppVersionString());
    mLblSecondary->setText(secondary);
    ChangeBackgroudImage(entry);
    mHvNotes->setHtml(entry->DisplayReleaseNotes());
}

void VanuUpdateWindow::ChangeBackgroudImage(const Entry& entry)
{
    QImage picture = entry->Image();
    bool transparent = entry->UseTransparency;
    if (picture.isNull() && mChecker) {
        picture = mChecker->DefaultImage;
        transparent = mChecker->DefaultUseTransparency;
    }
    if (!picture.isNull() && transparent) {
        QImage faded(picture.size(), QImage::Format_ARGB32_Premultiplied);
        faded.setDevicePixelRatio(picture.devicePixelRatio());
        faded.fill(Qt::transparent);
        QPainter painter(&faded);
        painter.setOpacity(0.5);
        painter.drawImage(QPointF(0, 0), picture);
        painter.end();
        picture = faded;
    }
    SetBackgroundImage(picture);
}

void VanuUpdateWindow::SetBackgroundImage(const QImage& image)
{
    mBackgroundImage = image;
    update();
}

bool VanuUpdateWindow::hvNotes_CancelLoad(const QUrl&)
{
    const bool cancel = !mLoading;
    mLoading = false;
    return cancel;
}

Vanu::ReleaseNotesView* VanuUpdateWindow::hvNotes_NewWindow()
{
    return mHvNewWindow;
}

bool VanuUpdateWindow::hvNewWindow_CancelLoad(const QUrl& url)
{
    // Only web pages go to the browser: the notes come from outside.
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        tavrin::ExternalOpener::OpenLink(url);
    return true;
}

void VanuUpdateWindow::hvNotes_Error(int, const QString&) {}

void VanuUpdateWindow::btnSkipVersion_Action()
{
    const Entry entry = selectedEntry();
    if (!entry)
        return;
    if (!entry->MinimumRequiredVersion.isEmpty()
        && Vanu::VersionToDouble(entry->MinimumRequiredVersion) > Vanu::VersionToDouble(Vanu::AppVersionString())) {
        QMessageBox box(QMessageBox::NoIcon, QString(),
                        VanuLocale::kCannotSkipVersionsMessage().replace(QStringLiteral("<<Version>>"),
                                                                         entry->MinimumRequiredVersion),
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        tavrin::ModalSeam::Exec(box);
        return;
    }
    if (mChecker)
        mChecker->IgnoreVersion(entry->Version);
    if (mPumUpdates->count() == 1) {
        SelectedUpdate = nullptr;
        Vanu::CancelUpdate();
        close();
        return;
    }
    const int row = mPumUpdates->currentIndex();
    {
        const QSignalBlocker blocker(mPumUpdates);
        mPumUpdates->removeItem(row);
        mRows.removeAt(row);
    }
    selectRow(0);
}

std::shared_ptr<Vanu::BinaryInformation> VanuUpdateWindow::UserSelectsBinary(const Entry& entry)
{
    return entry->PlatformBinarySameBitness();
}

bool VanuUpdateWindow::UserConfirmsRequiredPayment(const Entry& entry)
{
    if (!entry->RequiresPayment)
        return true;
    QMessageBox box(QMessageBox::NoIcon, QString(), VanuLocale::kPaymentRequiredMessage(), QMessageBox::NoButton, this);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::WindowModal);
    QPushButton* proceed = box.addButton(VanuLocale::kProceedButton(), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(proceed);
    tavrin::ModalSeam::Exec(box);
    // Only the Proceed button agrees to pay.
    return box.clickedButton() == proceed;
}
