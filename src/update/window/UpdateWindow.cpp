/*
 * Presents the available updates in one shared window and lets the user pick or skip a version.
 * ShowOffer hands the candidates to ChooseUpdate, which lists them from newest to oldest; each
 * selection then passes through pumUpdates_Change, which fills in texts, picture and notes and
 * listens for parts that arrive later. The rows of the combo box and mRows must stay in step,
 * since an entry is found by its row number. Download, unpacking and timer events reach their
 * handlers through guarded(), and the close work runs once however the window ends.
 */
#include "update/window/UpdateWindow.h"

#include "base/App.h"
#include "widgetkit/MessageBoxes.h"
#include "widgetkit/Pictures.h"
#include "platform/OutsideText.h"
#include "common/RuntimeException.h"
#include "widgetkit/ModalSeam.h"
#include "update/BinaryInformation.h"
#include "update/FileHelpers.h"
#include "update/HTTPSocketAsync.h"
#include "update/UpdateInformation.h"
#include "update/UpdateInstaller.h"
#include "update/UpdateTexts.h"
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

using Updater::UpdateChecker;

namespace {

// The pointer turns null by itself when the window is deleted, so GetInstance makes a new one
// after a close.
QPointer<UpdateWindow>& sharedWindow()
{
    static QPointer<UpdateWindow> window;
    return window;
}

// While this is empty, CreateControls makes the real helper-based viewers.
UpdateWindow::NotesViewFactory& notesViewFactory()
{
    static UpdateWindow::NotesViewFactory factory;
    return factory;
}

// Zero or less means kStallPeriodMs. It is read when a window creates its controls, so a change
// has no effect on a window that already exists.
int& stallPeriodForTests()
{
    static int ms = 0;
    return ms;
}

constexpr int kStallPeriodMs = 5000;

// Makes a label with black text whatever the theme says. The small variant scales the font: 10
// points become 8.5.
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

UpdateWindow::UpdateWindow(QWidget* parent) : QWidget(parent)
{
    // Closing deletes the window, which also empties the shared pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    Layout();
    CreateControls();
    // However the application quits, the window's own close work runs.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { close(); });
    // Comes after the controls are made: showing runs Event_Open, and painting reads the position
    // of mHvNotes.
    show();
}

UpdateWindow::~UpdateWindow()
{
    // The socket and the zip shell are children and are destroyed only after this body has run.
    // Cutting their signals first keeps a late one from reaching a window that is half gone.
    if (mHsSocket)
        mHsSocket->disconnect(this);
    if (mShZipper)
        mShZipper->disconnect(this);
    // A window that goes without a close (a delete, its parent's end) removes what it made all the
    // same.
    closeOnce();
    // Cuts the connections to the entry and releases the window's share in it.
    SetCurrentUpdate(nullptr);
}

UpdateWindow* UpdateWindow::GetInstance()
{
    if (!sharedWindow())
        sharedWindow() = new UpdateWindow();
    return sharedWindow();
}

void UpdateWindow::ShowOffer(const std::shared_ptr<UpdateChecker>& checker, const UpdateChecker::Candidates& entries)
{
    // ChooseUpdate sorts its list in place, so it gets a copy and the caller's order stays.
    UpdateChecker::Candidates offer = entries;
    GetInstance()->ChooseUpdate(checker, offer);
}

void UpdateWindow::SetNotesViewFactoryForTests(NotesViewFactory factory)
{
    notesViewFactory() = std::move(factory);
}

void UpdateWindow::SetStallPeriodForTests(int ms)
{
    stallPeriodForTests() = ms;
}

void UpdateWindow::Layout()
{
    setWindowTitle(UpdateTexts::kWindowTitle(QString()));
    // A document window without close, minimise, maximise or full-screen buttons.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    // Sets minimum and maximum alike to 732 x 124, in place of the two limits above.
    setFixedSize(732, 124);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        // Centred in the available area, which leaves out panels and docks.
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void UpdateWindow::CreateControls()
{
    mLblInstallMessage = makeLabel(this, UpdateTexts::kDownloadingMessage(), QRect(240, 81, 152, 20), false, false);
    mLblInstallMessage->setWordWrap(true);
    mLblInstallMessage->hide();

    const NotesViewFactory& factory = notesViewFactory();
    // Used twice, for the notes and for the hidden viewer that receives new-window links. The
    // window is given both as widget parent and as object parent.
    auto makeViewer = [this, &factory]() -> Updater::ReleaseNotesView* {
        if (factory)
            return factory(this, this);
        return new Updater::HelperReleaseNotesView(this, this);
    };
    mHvNotes = makeViewer();
    mHvNotes->widget()->setGeometry(149, 84, 0, 0);
    mHvNotes->widget()->hide();
    // setHtml asks this filter too, so it must be in place before the first page is shown.
    mHvNotes->setNavigationFilter([this](const QUrl& url) { return hvNotes_CancelLoad(url); });
    connect(mHvNotes, &Updater::ReleaseNotesView::newWindowRequested, this, [this](const QUrl& url) {
        guarded("hvNotes_NewWindow", [&] {
            // The page goes to the hidden viewer, which hands it to the browser instead of loading it.
            if (Updater::ReleaseNotesView* viewer = hvNotes_NewWindow(); viewer == mHvNewWindow)
                hvNewWindow_CancelLoad(url);
        });
    });
    connect(mHvNotes, &Updater::ReleaseNotesView::loadError, this, &UpdateWindow::hvNotes_Error);

    mBtnOK = makeButton(this, UpdateTexts::kInstallButton(), QRect(566, 81, 150, 20));
    mBtnOK->setDefault(true);
    connect(mBtnOK, &QPushButton::clicked, this, &UpdateWindow::btnOK_Action);

    mBtnSkipVersion = makeButton(this, UpdateTexts::kSkipVersionButton(), QRect(149, 81, 150, 20));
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
    mReleaseNotesLabel = makeLabel(this, UpdateTexts::kReleaseNotesLabel(), QRect(149, 64, 0, 0), true, true);
    mReleaseNotesLabel->setEnabled(false);
    mReleaseNotesLabel->hide();

    mShZipper = new Updater::ZipShell(this);
    // The shell must report by signals here; a synchronous run would block the window and raise
    // neither of the two connected below.
    mShZipper->Synchronous = false;
    connect(mShZipper, &Updater::ZipShell::DecompressCompleted, this, [this](const QString& archive, const QString& folder) {
        guarded("shZipper_DecompressCompleted", [&] { shZipper_DecompressCompleted(archive, folder); });
    });
    connect(mShZipper, &Updater::ZipShell::Error, this, [this] { guarded("shZipper_Error", [this] { shZipper_Error(); }); });

    // Placed left of the visible area, from -345 to -45, and hidden as well. Its filter cancels
    // every load, so it serves only as a way to the browser.
    mHvNewWindow = makeViewer();
    mHvNewWindow->widget()->setGeometry(-345, 119, 300, 200);
    mHvNewWindow->widget()->hide();
    mHvNewWindow->setNavigationFilter([this](const QUrl& url) { return hvNewWindow_CancelLoad(url); });

    mLblVersions = makeLabel(this, UpdateTexts::kVersionsLabel(), QRect(20, 64, 117, 20), true, true);
    mLblVersions->setEnabled(false);
    mLblVersions->hide();

    mPumUpdates = new QComboBox(this);
    mPumUpdates->setGeometry(36, 87, 101, 20);
    mPumUpdates->setEnabled(false);
    mPumUpdates->hide();
    // activated is raised by the user's choice, not by setCurrentIndex; code that changes the row
    // calls pumUpdates_Change itself through selectRow.
    connect(mPumUpdates, &QComboBox::activated, this, [this] { guarded("pumUpdates_Change", [this] { pumUpdates_Change(); }); });

    mTmrTimeout = new QTimer(this);
    mTmrTimeout->setInterval(stallPeriodForTests() > 0 ? stallPeriodForTests() : kStallPeriodMs);
    // Fires once for each start, so it has to be started anew for every period to be watched.
    mTmrTimeout->setSingleShot(true);
    connect(mTmrTimeout, &QTimer::timeout, this, [this] { guarded("tmrTimeout_Action", [this] { tmrTimeout_Action(); }); });

    mHsSocket = new Updater::HTTPSocketAsync(this);
    connect(mHsSocket, &Updater::HTTPSocketAsync::ReceiveProgress, this, [this](qint64 received, qint64 total) {
        guarded("hsSocket_ReceiveProgress", [&] { hsSocket_ReceiveProgress(received, total); });
    });
    connect(mHsSocket, &Updater::HTTPSocketAsync::Error, this, [this](QNetworkReply::NetworkError code, const QString& message) {
        guarded("hsSocket_Error", [&] { hsSocket_Error(qint64(int(code)), message); });
    });
    connect(mHsSocket, &Updater::HTTPSocketAsync::FileReceived, this,
            [this](const QString& url, qint64 status, const QString& file) {
                guarded("hsSocket_FileReceived", [&] { hsSocket_FileReceived(url, status, file); });
            });

    mLogoCanvas = new QLabel(this);
    mLogoCanvas->setGeometry(20, 9, 101, 100);
    mLogoCanvas->setAttribute(Qt::WA_TranslucentBackground);
    mLogoCanvas->setFocusPolicy(Qt::NoFocus);
    mLogoCanvas->setAlignment(Qt::AlignCenter);
    const QPixmap backdrop = appicongold128();
    // Scaled to fit 101 x 100 with its proportions kept; without a picture the label stays empty.
    if (!backdrop.isNull())
        mLogoCanvas->setPixmap(backdrop.scaled(mLogoCanvas->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));

    mBtnCancel = makeButton(this, UpdateTexts::kRemindMeLaterButton(), QRect(404, 81, 150, 20));
    connect(mBtnCancel, &QPushButton::clicked, this, &UpdateWindow::btnCancel_Action);

    // Only the three buttons take the focus, in this order.
    for (QWidget* widget : {static_cast<QWidget*>(mLblInstallMessage), static_cast<QWidget*>(mLblMain),
                            static_cast<QWidget*>(mLblSecondary), static_cast<QWidget*>(mReleaseNotesLabel),
                            static_cast<QWidget*>(mLblVersions), static_cast<QWidget*>(mLogoCanvas)})
        widget->setFocusPolicy(Qt::NoFocus);
    setTabOrder(mBtnOK, mBtnCancel);
    setTabOrder(mBtnCancel, mBtnSkipVersion);
}

// Runs a handler and turns its exceptions into a log line and a warning, because an exception must
// not pass through Qt's event delivery. The name serves only the log. Something thrown that is
// neither of the two types caught here goes on to the caller.
void UpdateWindow::guarded(const char* name, const std::function<void()>& handler)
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

void UpdateWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window can be shown more than once, but the opening work belongs to the first time.
    if (!mOpened) {
        mOpened = true;
        guarded("Event_Open", [this] { Event_Open(); });
    }
}

void UpdateWindow::closeEvent(QCloseEvent* event)
{
    // Spontaneous means that the window system asked, not our own close(). Once the application is
    // closing, such a request is accepted like any other.
    if (event->spontaneous() && !App::IsClosing) {
        // The window has no close box; a close from the desktop is the Cancel button.
        event->ignore();
        // Runs from the event loop, after this close event has been answered.
        QTimer::singleShot(0, this, [this] { btnCancel_Action(); });
        return;
    }
    closeOnce();
    event->accept();
}

// Reached from closeEvent and from the destructor. The flag is set before the work, so a close
// that comes during Event_Close does not start it again.
void UpdateWindow::closeOnce()
{
    if (mClosed)
        return;
    mClosed = true;
    guarded("Event_Close", [this] { Event_Close(); });
}

// Return and Enter press the OK button, Escape the Cancel button. When the button is hidden or
// disabled the key is still used up and does not reach the parent.
void UpdateWindow::keyPressEvent(QKeyEvent* event)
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

void UpdateWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Stretched to the whole window, without regard to the picture's proportions.
    if (!mBackgroundImage.isNull())
        painter.drawImage(rect(), mBackgroundImage);
    const QRect notes = mHvNotes->widget()->geometry();
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    // Draws a frame one pixel outside the notes. An outline drawn with a one-pixel pen covers one
    // pixel more than the rectangle's width, hence the final adjustment: notes 100 wide give a
    // rectangle of 101 and a frame of 102.
    painter.drawRect(QRect(notes.left() - 1, notes.top() - 1, notes.width() + 2, notes.height() + 2).adjusted(0, 0, -1, -1));
}

// ---- The offer ----

void UpdateWindow::Event_Open()
{
    // The base of the release-notes page: a file of our own that the close removes.
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/vanu-notes-XXXXXX.html"));
    // The object ends with this method and would take the file with it; the entry in
    // mDeleteOnClose takes over that duty.
    file.setAutoRemove(false);
    // The exception ends in guarded(), called from showEvent, so the user sees a warning and the
    // window stays open.
    if (!file.open())
        throw tavrin::RuntimeException(QStringLiteral("No temporary file could be made: ") + file.errorString());
    mRelativeToFolderItem = file.fileName();
    file.close();
    mDeleteOnClose.append(mRelativeToFolderItem);
}

void UpdateWindow::ChooseUpdate(const std::shared_ptr<UpdateChecker>& checker, UpdateChecker::Candidates& entries)
{
    mChecker = checker;
    mCurrentStage = StageChoosing;
    // Sorted by number and not by text, so that 2.10 ranks above 2.9: by the rule in
    // VersionText.h, 2,010,000.4 against 2,009,000.4. The reversal puts the newest first, which
    // selectRow(0) relies on.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a->VersionAsDouble() < b->VersionAsDouble(); });
    std::reverse(entries.begin(), entries.end());
    {
        // Row n of the box and mRows[n] must be the same entry, so both are emptied and filled
        // together, with the box silent until they match.
        const QSignalBlocker blocker(mPumUpdates);
        mPumUpdates->clear();
        mRows.clear();
        for (const Entry& entry : entries) {
            mPumUpdates->addItem(entry->Version);
            mRows.append(entry);
        }
    }
    // With no entries the box keeps row -1, and pumUpdates_Change returns without a current
    // update.
    selectRow(0);
    if (entries.size() == 1) {
        mLblVersions->hide();
        mPumUpdates->hide();
    }
}

// The box is silenced and the change handler called directly, so the display is refreshed exactly
// once, even when the row was already the current one.
void UpdateWindow::selectRow(int row)
{
    {
        const QSignalBlocker blocker(mPumUpdates);
        mPumUpdates->setCurrentIndex(row);
    }
    pumUpdates_Change();
}

UpdateWindow::Entry UpdateWindow::selectedEntry() const
{
    const int row = mPumUpdates->currentIndex();
    // An empty box reports row -1, which gives null; callers must test for it.
    return row >= 0 && row < mRows.size() ? mRows.at(row) : nullptr;
}

// The old entry is let go first, so its late signals cannot touch the new display. With no valid
// row but a filled box it falls back to row 0, which comes back here through selectRow.
void UpdateWindow::pumUpdates_Change()
{
    SetCurrentUpdate(nullptr);
    const Entry entry = selectedEntry();
    if (!entry) {
        if (mPumUpdates->count() > 0)
            selectRow(0);
        return;
    }
    DisplayVersionInfo(entry);
    // Connected after the display, so a signal raised while the entry is being shown does not
    // start a second display within the first.
    SetCurrentUpdate(entry);
}

// Keeps the connection handles in order to cut just these two links and leave other listeners of
// the entry alone. Null only lets go of the current entry.
void UpdateWindow::SetCurrentUpdate(const Entry& entry)
{
    for (const QMetaObject::Connection& connection : std::as_const(mCurrentUpdateConnections))
        disconnect(connection);
    mCurrentUpdateConnections.clear();
    mCurrentUpdate = entry;
    if (!entry)
        return;
    // The handlers capture a plain pointer; mCurrentUpdate shares ownership and keeps the entry
    // alive while they are connected.
    Updater::UpdateInformation* sender = entry.get();
    mCurrentUpdateConnections << connect(sender, &Updater::UpdateInformation::ImageReceived, this, [this, sender] {
        guarded("CurrentUpdate_ImageReceived", [&] { CurrentUpdate_ImageReceived(sender); });
    });
    mCurrentUpdateConnections << connect(sender, &Updater::UpdateInformation::ReleaseNotesReceived, this, [this, sender] {
        guarded("CurrentUpdate_ReleaseNotesReceived", [&] { CurrentUpdate_ReleaseNotesReceived(sender); });
    });
}

void UpdateWindow::CurrentUpdate_ImageReceived(Updater::UpdateInformation* sender)
{
    // A picture that arrives for an entry no longer selected is ignored.
    if (mCurrentUpdate && mCurrentUpdate.get() == sender)
        ChangeBackgroudImage(mCurrentUpdate);
}

void UpdateWindow::CurrentUpdate_ReleaseNotesReceived(Updater::UpdateInformation* sender)
{
    if (mCurrentUpdate && mCurrentUpdate.get() == sender)
        DisplayVersionInfo(mCurrentUpdate);
}

// An empty name is replaced by the general wording, which is then kept in mAppName.
QString UpdateWindow::AppName()
{
    if (mAppName.isEmpty())
        mAppName = UpdateTexts::kThisApplication();
    return mAppName;
}

void UpdateWindow::DisplayVersionInfo(const Entry& entry)
{
    // Must be set before setHtml below, which asks hvNotes_CancelLoad first; without it our own
    // page would be cancelled.
    mLoading = true;
    SetAppName(entry->AppName);
    QString secondary;
    // Counts the rows still listed, so skipping two of three versions leads to the wording for a
    // single one.
    if (mPumUpdates->count() == 1)
        secondary = UpdateTexts::kSecondaryNoticeOne().replace(QStringLiteral("<<NewVersion>>"), entry->Version);
    else
        secondary = UpdateTexts::kSecondaryNoticeMultiple();
    mLblMain->setText(UpdateTexts::kMainNotice().replace(QStringLiteral("<<AppName>>"), AppName()));
    secondary.replace(QStringLiteral("<<ThisVersion>>"), Updater::AppVersionString());
    mLblSecondary->setText(secondary);
    ChangeBackgroudImage(entry);
    mHvNotes->setHtml(entry->DisplayReleaseNotes());
}

// The entry's own picture wins over the checker's default, and the transparency setting always
// comes from the same source as the picture.
void UpdateWindow::ChangeBackgroudImage(const Entry& entry)
{
    QImage picture = entry->Image();
    bool transparent = entry->UseTransparency;
    if (picture.isNull() && mChecker) {
        picture = mChecker->DefaultImage;
        transparent = mChecker->DefaultUseTransparency;
    }
    if (!picture.isNull() && transparent) {
        // Painting at half opacity onto an empty picture halves its alpha, so the window shows
        // through. The pixel ratio is copied to keep the drawn size: 200 pixels at ratio 2 still
        // cover 100 units.
        QImage faded(picture.size(), QImage::Format_ARGB32_Premultiplied);
        faded.setDevicePixelRatio(picture.devicePixelRatio());
        faded.fill(Qt::transparent);
        QPainter painter(&faded);
        painter.setOpacity(0.5);
        painter.drawImage(QPointF(0, 0), picture);
        painter.end();
        picture = faded;
    }
    // A null picture is passed on too; it clears the previous background, and paintEvent then
    // draws none.
    SetBackgroundImage(picture);
}

void UpdateWindow::SetBackgroundImage(const QImage& image)
{
    mBackgroundImage = image;
    update();
}

// Lets one navigation through for each page the window loads and cancels those that follow,
// whatever their address. The pass is used up by the first question.
bool UpdateWindow::hvNotes_CancelLoad(const QUrl&)
{
    const bool cancel = !mLoading;
    mLoading = false;
    return cancel;
}

Updater::ReleaseNotesView* UpdateWindow::hvNotes_NewWindow()
{
    return mHvNewWindow;
}

bool UpdateWindow::hvNewWindow_CancelLoad(const QUrl& url)
{
    // Only web pages go to the browser: the notes come from outside.
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        tavrin::ExternalOpener::OpenLink(url);
    // Cancelled in every case: web addresses have gone to the browser, and others, such as "file:"
    // links, are dropped.
    return true;
}

// A failed load of the notes changes nothing else; the version can still be chosen or skipped.
void UpdateWindow::hvNotes_Error(int, const QString&) {}

void UpdateWindow::btnSkipVersion_Action()
{
    const Entry entry = selectedEntry();
    if (!entry)
        return;
    // A version may not be skipped if it needs a newer application than the one running. With 2.1
    // required and 2.0 running, 2,001,000.4 is above 2,000,000.4 and the message appears. An empty
    // requirement is not compared.
    if (!entry->MinimumRequiredVersion.isEmpty()
        && Updater::VersionToDouble(entry->MinimumRequiredVersion) > Updater::VersionToDouble(Updater::AppVersionString())) {
        QMessageBox box(QMessageBox::NoIcon, QString(),
                        UpdateTexts::kCannotSkipVersionsMessage().replace(
                            QStringLiteral("<<Version>>"), tavrin::OutsideText::Line(entry->MinimumRequiredVersion)),
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        tavrin::ModalSeam::Exec(box);
        return;
    }
    // Remembered before the row goes away, and only after the check above has allowed it.
    if (mChecker)
        mChecker->IgnoreVersion(entry->Version);
    // Skipping the last listed version ends the whole update. The close comes last, since it leads
    // to the window's deletion.
    if (mPumUpdates->count() == 1) {
        SelectedUpdate = nullptr;
        Updater::CancelUpdate();
        close();
        return;
    }
    // The row is read before the removal, and both lists lose it together, so the remaining rows
    // still match. The newest version left is then selected.
    const int row = mPumUpdates->currentIndex();
    {
        const QSignalBlocker blocker(mPumUpdates);
        mPumUpdates->removeItem(row);
        mRows.removeAt(row);
    }
    selectRow(0);
}

// Puts no question to the user: the entry itself picks the binary.
std::shared_ptr<Updater::BinaryInformation> UpdateWindow::UserSelectsBinary(const Entry& entry)
{
    return entry->PlatformBinarySameBitness();
}

// Answers true at once for an entry that needs no payment, so callers can ask for every entry.
bool UpdateWindow::UserConfirmsRequiredPayment(const Entry& entry)
{
    if (!entry->RequiresPayment)
        return true;
    QMessageBox box(QMessageBox::NoIcon, QString(), UpdateTexts::kPaymentRequiredMessage(), QMessageBox::NoButton, this);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::WindowModal);
    QPushButton* proceed = box.addButton(UpdateTexts::kProceedButton(), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    // Return agrees to proceed, while Escape or Cancel leaves another button as the clicked one
    // and so gives false.
    box.setDefaultButton(proceed);
    tavrin::ModalSeam::Exec(box);
    // Only the Proceed button agrees to pay.
    return box.clickedButton() == proceed;
}
