#pragma once

#include <QMainWindow>

#include <memory>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tavrin {

class EventTracker;

// The diagnostic "Event Watcher": it owns the one event tracker, lets the user pick the traced
// event types, switch the tracker's two outputs (its text area and the day's event log) and
// insert marker lines. It is hidden when made and a close request only hides it again, so the
// tracker keeps writing until the application quits. Nothing in the application makes it.
class EventWatcherWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit EventWatcherWindow(QWidget* parent = nullptr);
    ~EventWatcherWindow() override;

    EventTracker* Tracker() const { return tracker.get(); }

    QPlainTextEdit* TraceTextArea() const { return mTextArea; }
    QTreeWidget* EventTypeList() const { return mList; }
    QLineEdit* insertTextField() const { return mInsertField; }
    QPushButton* InsertButton() const { return mInsertButton; }
    QPushButton* CheckButton() const { return mCheckButton; }
    QPushButton* UncheckButton() const { return mUncheckButton; }
    QCheckBox* outputTextCheckBox() const { return mOutputText; }
    QCheckBox* outputToFileCheckBox() const { return mOutputToFile; }

    // A tick changed in a row; rows outside the list are ignored.
    void EventTypeList_CellAction(int row);
    void InsertButton_Action();
    void CheckButton_Action();
    void UncheckButton_Action();
    void outputTextCheckBox_Action();
    void outputToFileCheckBox_Action();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<EventTracker> tracker;
    bool settingChecksViaButton = false;

    QPlainTextEdit* mTextArea = nullptr;
    QTreeWidget* mList = nullptr;
    QLineEdit* mInsertField = nullptr;
    QPushButton* mInsertButton = nullptr;
    QPushButton* mCheckButton = nullptr;
    QPushButton* mUncheckButton = nullptr;
    QCheckBox* mOutputText = nullptr;
    QCheckBox* mOutputToFile = nullptr;

    void CreateControls();
    void EventTypeList_Open();
    void Event_Open();
    void SetAllTicks(bool ticked);
    // Runs a handler at a Qt boundary: a failure is traced, never passed on to the event loop.
    template <class F> void Guarded(const char* what, F&& handler);
};

} // namespace tavrin
