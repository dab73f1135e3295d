/*
 * Shows the records of an EventTracker in a text area and lets the user steer it with a ticked
 * list of event types, two output switches and a field for inserted lines. The constructor
 * connects the tracker's callbacks, builds the controls, fills the list and then applies the
 * switches; each step relies on the ones before it. A tick set by the user reaches the tracker for
 * that one type, while the Check All and Uncheck All buttons call the tracker once and then redraw
 * the ticks with settingChecksViaButton set, so that the list's handler stays out.
 */
#include "ui/eventwatcher/EventWatcherWindow.h"

#include "base/App.h"
#include "widgetkit/MainMenuBar.h"
#include "base/TraceLog.h"
#include "common/RuntimeException.h"
#include "tracking/EventTracker.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTreeWidget>

#include <exception>

namespace tavrin {

namespace {
// Column 0 of each row stores its event type under this role, so a tick is matched to its type by
// value and not by label or position.
constexpr int kTypeRole = Qt::UserRole;
}

// The name passed in becomes part of the trace line. RuntimeException has its own clause because
// its text comes from Message() instead of what(). The body stands in this source file, so only
// code here can instantiate the template.
template <class F>
void EventWatcherWindow::Guarded(const char* what, F&& handler)
{
    try {
        handler();
    } catch (const RuntimeException& error) {
        TraceLog::Write(QStringLiteral("winEventWatcher.%1: %2").arg(QString::fromLatin1(what), error.Message()));
    } catch (const std::exception& error) {
        TraceLog::Write(QStringLiteral("winEventWatcher.%1: %2").arg(QString::fromLatin1(what), QString::fromUtf8(error.what())));
    }
}

EventWatcherWindow::EventWatcherWindow(QWidget* parent) : QMainWindow(parent)
{
    // The text area exists before the tracker can receive anything.
    mTextArea = new QPlainTextEdit();
    tracker = std::make_unique<EventTracker>();
    // The pointer turns null when the text area is deleted, so a record that arrives after that is
    // dropped instead of written to a dead widget.
    QPointer<QPlainTextEdit> area = mTextArea;
    tracker->outputField = [area](const QString& record) {
        if (!area)
            return;
        // Records carry their own line ends: insert at the end rather than adding paragraphs.
        QTextCursor cursor(area->document());
        // This cursor is separate from the visible one, so records go to the end wherever the user
        // has clicked.
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(record);
    };

    // A write that failed turned file output off: the switch says so.
    tracker->fileOutputStopped = [this] {
        // The box is still null until CreateControls has run. setChecked() does not emit clicked,
        // so outputToFileCheckBox_Action is not run again from here.
        if (mOutputToFile)
            mOutputToFile->setChecked(false);
    };

    setWindowTitle(QStringLiteral("Event Watcher"));
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    MainMenuBar* bar = MainMenuBar::InstallOn(this);
    // Here the menu bar lies inside the window: grow by it so the content keeps its 1186 x 624.
    resize(1186, 624 + (bar ? bar->sizeHint().height() : 0));
    // The menu command goes through close(), so closeEvent decides whether the window ends or is
    // only hidden.
    MainMenuBar::AddWindowHandler(this, QStringLiteral("FileClose"), [this](int) { return close(); });
    CreateControls();
    EventTypeList_Open();
    Event_Open();
}

// Defined here, where EventTracker is a complete type: the header only declares it, and unique_ptr
// needs the full type to delete it.
EventWatcherWindow::~EventWatcherWindow() = default;

void EventWatcherWindow::CreateControls()
{
    auto* content = new QWidget(this);
    setCentralWidget(content);

    mTextArea->setParent(content);
    // Fills the content to its right and lower edges: 261 + 925 = 1186 and 59 + 565 = 624. The
    // eventFilter uses the same two offsets, so they have to change together.
    mTextArea->setGeometry(261, 59, 925, 565);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(11);
    mTextArea->setFont(mono);
    // Only a vertical scroll bar: long trace lines wrap.
    mTextArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mTextArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mTextArea->setStyleSheet(QStringLiteral("QPlainTextEdit { color: black; background: white; }"));

    mList = new QTreeWidget(content);
    mList->setGeometry(20, 59, 229, 532);
    mList->setColumnCount(2);
    mList->setHeaderLabels({QStringLiteral("Watch"), QStringLiteral("Event Type")});
    mList->setRootIsDecorated(false);
    mList->setSelectionMode(QAbstractItemView::SingleSelection);
    mList->header()->setSectionsMovable(false);
    mList->header()->setSectionResizeMode(0, QHeaderView::Fixed);
    mList->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    mList->setColumnWidth(0, 50);
    mList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    mInsertField = new QLineEdit(content);
    mInsertField->setGeometry(353, 25, 813, 22);
    mInsertField->setPlaceholderText(QStringLiteral("type text and press Insert Text button to insert line"));
    mInsertField->installEventFilter(this);

    mInsertButton = new QPushButton(QStringLiteral("Insert Text"), content);
    mInsertButton->setGeometry(261, 26, 80, 20);
    mCheckButton = new QPushButton(QStringLiteral("Check All"), content);
    mCheckButton->setGeometry(34, 592, 96, 20);
    mUncheckButton = new QPushButton(QStringLiteral("Uncheck All"), content);
    mUncheckButton->setGeometry(142, 592, 96, 20);
    mOutputText = new QCheckBox(QStringLiteral("Output Text"), content);
    mOutputText->setGeometry(20, 26, 100, 20);
    mOutputText->setChecked(true);
    mOutputToFile = new QCheckBox(QStringLiteral("Output To File"), content);
    mOutputToFile->setGeometry(132, 26, 110, 20);
    mOutputToFile->setChecked(true);

    // The text area follows the window's size; the other controls keep their places.
    content->installEventFilter(this);

    // The item's index is -1 when it is not in the list at top level, and EventTypeList_CellAction
    // ignores that.
    connect(mList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        EventTypeList_CellAction(mList->indexOfTopLevelItem(item));
    });
    connect(mInsertButton, &QPushButton::clicked, this, [this] { InsertButton_Action(); });
    connect(mCheckButton, &QPushButton::clicked, this, [this] { CheckButton_Action(); });
    connect(mUncheckButton, &QPushButton::clicked, this, [this] { UncheckButton_Action(); });
    // Both switches listen to clicked, which setChecked() does not emit. Code that sets a box must
    // therefore call the action itself when the tracker is to follow, as Event_Open does.
    connect(mOutputText, &QCheckBox::clicked, this, [this] { outputTextCheckBox_Action(); });
    connect(mOutputToFile, &QCheckBox::clicked, this, [this] { outputToFileCheckBox_Action(); });
}

void EventWatcherWindow::EventTypeList_Open()
{
    // While the flag is set EventTypeList_CellAction returns at once, so filling the list is not
    // taken for ticks by the user.
    settingChecksViaButton = true;
    for (int i = 0; i < tracker->watchedTypes.size(); ++i) {
        auto* row = new QTreeWidgetItem();
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // value() gives an empty text when no string belongs to the index, so such a type still
        // gets its row, with a blank label.
        row->setText(1, tracker->typeStrings.value(i));
        row->setData(0, kTypeRole, qint64(tracker->watchedTypes.at(i)));
        row->setCheckState(0, Qt::Checked);
        mList->addTopLevelItem(row);
    }
    settingChecksViaButton = false;
    // Each row starts ticked, so there is nothing left to check.
    mCheckButton->setEnabled(false);
}

// Leaves the window hidden and brings the tracker in line with both boxes. File output is
// therefore started during construction already, and its box goes off again if the log cannot be
// opened.
void EventWatcherWindow::Event_Open()
{
    hide();
    mOutputText->setChecked(true);
    outputTextCheckBox_Action();
    mOutputToFile->setChecked(true);
    outputToFileCheckBox_Action();
}

void EventWatcherWindow::EventTypeList_CellAction(int row)
{
    if (row < 0 || row >= mList->topLevelItemCount() || settingChecksViaButton)
        return;
    QTreeWidgetItem* item = mList->topLevelItem(row);
    const auto type = EventTypes(item->data(0, kTypeRole).toLongLong());
    if (item->checkState(0) == Qt::Checked)
        tracker->addEventType(type);
    else
        tracker->removeEventType(type);
    // The whole list is scanned to set the buttons. With two of three rows ticked both are
    // enabled; with all three ticked only Uncheck All is.
    bool someUnticked = false;
    bool someTicked = false;
    for (int i = 0; i < mList->topLevelItemCount(); ++i) {
        if (mList->topLevelItem(i)->checkState(0) == Qt::Checked)
            someTicked = true;
        else
            someUnticked = true;
    }
    mCheckButton->setEnabled(someUnticked);
    mUncheckButton->setEnabled(someTicked);
}

void EventWatcherWindow::SetAllTicks(bool ticked)
{
    // Without the flag each changed row would send its own add or remove to the tracker, which the
    // callers have already told about all types. It must be cleared afterwards, or later ticks by
    // the user would be ignored.
    settingChecksViaButton = true;
    for (int i = 0; i < mList->topLevelItemCount(); ++i)
        mList->topLevelItem(i)->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
    settingChecksViaButton = false;
    mCheckButton->setEnabled(!ticked);
    mUncheckButton->setEnabled(ticked);
}

void EventWatcherWindow::CheckButton_Action()
{
    tracker->addAllEventTypes();
    SetAllTicks(true);
}

void EventWatcherWindow::UncheckButton_Action()
{
    tracker->removeAllEventTypes();
    SetAllTicks(false);
}

void EventWatcherWindow::outputTextCheckBox_Action()
{
    tracker->textOutputActive = mOutputText->isChecked();
}

void EventWatcherWindow::outputToFileCheckBox_Action()
{
    if (mOutputToFile->isChecked()) {
        tracker->startFileOutput();
        // A log that cannot be opened leaves file output off.
        if (!tracker->FileOutputActive())
            mOutputToFile->setChecked(false);
    } else
        tracker->stopFileOutput();
}

void EventWatcherWindow::InsertButton_Action()
{
    // The field keeps its text, so another click inserts the same line again.
    Guarded("InsertButton_Action", [this] { tracker->outputText(mInsertField->text()); });
}

bool EventWatcherWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mInsertField && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Key_Enter is the key on the number pad. The event still goes on to the base class and
        // the field afterwards.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            mInsertButton->click();
    } else if (watched == centralWidget() && event->type() == QEvent::Resize) {
        const QSize size = centralWidget()->size();
        // Content of 1300 x 700 gives an area of 1039 x 641. With a width of 200 the difference
        // would be -61, so it is held at 0.
        mTextArea->setGeometry(261, 59, qMax(0, size.width() - 261), qMax(0, size.height() - 59));
    }
    return QMainWindow::eventFilter(watched, event);
}

void EventWatcherWindow::closeEvent(QCloseEvent* event)
{
    // Closing while the application quits ends the window; any other close only hides it.
    if (App::IsClosing) {
        event->accept();
        return;
    }
    // An ignored event makes close() return false, which is also what the FileClose handler then
    // returns.
    event->ignore();
    hide();
}

} // namespace tavrin
