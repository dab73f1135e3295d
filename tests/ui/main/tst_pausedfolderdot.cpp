#include "base/App.h"
#include "config/client/Configuration.h"
#include "daemonclient/Events.h"
#include "daemonclient/FolderStatusCheck.h"
#include "support/DaemonClientTestEnv.h"
#include "support/FolderRows.h"
#include "support/ShownTip.h"
#include "support/StandinDaemon.h"
#include "support/TestHome.h"
#include "support/WindowTestEnv.h"
#include "ui/activity/ActivityTracker.h"
#include "ui/folderstatus/FolderCalls.h"
#include "ui/folderstatus/FolderStatusWindow.h"
#include "ui/main/FolderListController.h"
#include "ui/main/MainWindow.h"
#include "ui/widgets/FolderListItem.h"
#include "ui/widgets/ListView.h"
#include "ui/widgets/StatusDots.h"

#include <QAction>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

using namespace tavrin;

// A folder that the user pauses while it syncs: no transfer goes on in a paused folder, so its row
// shows the pause at once, and a progress report read after the click does not bring the blue dot
// back. The real main window, event stream, configuration client and folder status window, against
// the stand-in daemon. Resumed, the row says so at once and then shows the daemon's words as they
// come, its dot and tip always saying the same.
class TestPausedFolderDot : public QObject {
    Q_OBJECT

    TestHome mHome;
    StandinDaemon mDaemon;

    Configuration* config() { return Configuration::GetInstance(); }

    static int RowIndexOf(MainWindow* window, const QString& id)
    {
        for (int row = 0; row < window->FoldersListbox->RowCount(); ++row) {
            auto folder = std::dynamic_pointer_cast<FolderListItem>(window->FoldersListbox->RowTagAt(row));
            if (folder && folder->id == id)
                return row;
        }
        return -1;
    }

    void Progress(const QString& id)
    {
        mDaemon.appendEvent("DownloadProgress",
                            QJsonObject{{id, QJsonObject{{"IMG_2041.jpg", QJsonObject{{"bytesDone", 1000},
                                                                                      {"bytesTotal", 900000}}}}}});
    }

    // The user's pause or resume of the folder, by the row's menu or the folder status window.
    void PauseOrResume(MainWindow* window, const QString& id, const QString& from)
    {
        if (from == "status window") {
            QPointer<FolderStatusWindow> status = FolderStatusWindow::Open(FolderRows::RowOf(window, id)->data);
            QVERIFY(status);
            status->PauseFolderButton->click();
            status->close();
            return;
        }
        QAction item(FolderRows::RowOf(window, id)->Paused ? "Unpause Folder" : "Pause Folder");
        window->FoldersController->HandleContextMenuSelection(&item, RowIndexOf(window, id), 0);
    }

    // The one folder of the daemon's configuration, in sync.
    void OnlyFolder(const QString& id)
    {
        const QString path = QDir(mHome.path()).filePath(id);
        QVERIFY(QDir().mkpath(path));
        QJsonObject configuration = mDaemon.get("/rest/system/config").json().object();
        configuration["folders"] = QJsonArray{QJsonObject{{"id", id}, {"label", "Busy"}, {"path", path},
                                                          {"type", "sendreceive"}, {"paused", false}}};
        QCOMPARE(mDaemon.post("/rest/system/config", QJsonDocument(configuration).toJson()).status, 200);
    }

    QString DaemonState(const QString& id)
    {
        return mDaemon.get("/rest/db/status?folder=" + id).json().object().value("state").toString();
    }

private slots:
    void initTestCase()
    {
        mDaemon.setHomePath(App::supportFolder());
        QVERIFY2(mDaemon.start(), qPrintable(mDaemon.errorString()));
    }

    void init()
    {
        QVERIFY2(DaemonClientTestEnv::Fresh(mDaemon), qPrintable(mDaemon.errorString()));
        WindowTestEnv::Fresh();
        ActivityTracker::GetInstance();
    }

    void cleanup()
    {
        for (FolderStatusWindow* window : FolderCalls::FolderStatusWindows)
            window->close();
        WindowTestEnv::Clear();
    }

    void cleanupTestCase() { DaemonClientTestEnv::ResetAll(); }

    void aFolderPausedWhileItSyncsShowsThePauseAtOnce_data()
    {
        QTest::addColumn<QString>("from");
        QTest::newRow("the folder list's menu") << "list menu";
        QTest::newRow("the folder status window") << "status window";
    }
    void aFolderPausedWhileItSyncsShowsThePauseAtOnce()
    {
        QFETCH(QString, from);
        const QString id = "busy-" + QString(from).replace(' ', '-');
        OnlyFolder(id);

        MainWindow* window = MainWindow::GetInstance();
        QTRY_COMPARE_WITH_TIMEOUT(FolderRows::Shown(window, id), QString("circle20green in sync"), 10000);
        QVERIFY(FolderRows::ReadTheStream());
        Progress(id);
        QVERIFY(FolderRows::ReadTheStream());
        QCOMPARE(FolderRows::Shown(window, id), QString("circle20blue syncing"));

        // Paused: the row says so before anything comes back from the daemon.
        PauseOrResume(window, id, from);
        QCOMPARE(FolderRows::Shown(window, id), QString("circle20yellow paused"));
        QVERIFY(FolderRows::RowOf(window, id)->Paused);
        QVERIFY(!FolderRows::RowOf(window, id)->CurrentlySyncing());

        // A progress report the daemon sent before the pause, read after it, and the daemon's own
        // word on the pause and the configuration read after the post: still paused, not syncing.
        Progress(id);
        QVERIFY(FolderRows::ReadTheStream());
        QCOMPARE(DaemonState(id), QString("paused"));
        QCOMPARE(FolderRows::Shown(window, id), QString("circle20yellow paused"));

        // Resumed: the row says so at once, its dot and tip alike, and from the daemon's next
        // word on it shows what the daemon says, never the pause again. The row is looked at as
        // often as the loop turns while the stream is read.
        PauseOrResume(window, id, from);
        QCOMPARE(FolderRows::Shown(window, id), QString("circle20gray resuming"));
        QStringList seen;
        QTimer look;
        look.setInterval(0);
        connect(&look, &QTimer::timeout, this, [&] {
            const QString shown = FolderRows::Shown(window, id);
            if (seen.isEmpty() || seen.last() != shown)
                seen << shown;
        });
        look.start();
        const auto told = [&] {
            const QString state = FolderRows::RowOf(window, id)->State;
            return state != "resuming" && !state.isEmpty();
        };
        QVERIFY(QTest::qWaitFor([&] { return FolderRows::ReadTheStream() && told(); }, 20000));
        look.stop();
        QVERIFY(!FolderRows::RowOf(window, id)->Paused);
        QVERIFY2(!seen.join(", ").contains("paused"), qPrintable(seen.join(", ")));
        const QString state = DaemonState(id);
        QVERIFY2(state == "idle" || state == "scanning" || state == "syncing", qPrintable(state));
        const QString expected = state == "idle" ? (FolderRows::RowOf(window, id)->InSync ? "circle20green in sync"
                                                                                          : "circle20yellow idle \u2014 not in sync")
                                 : state == "syncing" ? "circle20blue syncing"
                                                      : "circle20gray scanning";
        QCOMPARE(FolderRows::Shown(window, id), expected);
        Progress(id);
        QVERIFY(FolderRows::ReadTheStream());
        QCOMPARE(FolderRows::Shown(window, id), QString("circle20blue syncing"));
    }

    // The pointer rests on a folder's status while the folder's state changes: the tip that
    // shows says the state now, as the dot does, with no move of the pointer. After the resume it
    // says "resuming" until the daemon's word, then that word.
    void aTipThatShowsFollowsItsRowsState()
    {
        const QString id = "tipped";
        OnlyFolder(id);
        MainWindow* window = MainWindow::GetInstance();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE_WITH_TIMEOUT(FolderRows::Shown(window, id), QString("circle20green in sync"), 10000);
        QVERIFY(FolderRows::ReadTheStream());
        ListView* list = window->FoldersListbox;
        const auto tipOfTheRow = [&] { return FolderListController::StatusTipText(*FolderRows::RowOf(window, id)); };
        QTest::mouseMove(list->viewport(), list->visualRect(list->model()->index(RowIndexOf(window, id), 1)).center());
        QTRY_COMPARE(ShownTipText(), QString("in sync"));

        Progress(id);
        QVERIFY(FolderRows::ReadTheStream());
        QCOMPARE(ShownTipText(), QString("syncing"));
        PauseOrResume(window, id, "list menu");
        QCOMPARE(ShownTipText(), QString("paused"));
        QVERIFY(FolderRows::ReadTheStream());
        QCOMPARE(ShownTipText(), QString("paused"));

        PauseOrResume(window, id, "list menu");
        QCOMPARE(ShownTipText(), QString("resuming"));
        QVERIFY(QTest::qWaitFor([&] { return FolderRows::ReadTheStream() && FolderRows::RowOf(window, id)->State != "resuming"; }, 20000));
        QVERIFY(FolderRows::ReadTheStream());
        QCOMPARE(ShownTipText(), tipOfTheRow());
        QVERIFY2(ShownTipText() != "resuming" && ShownTipText() != "paused", qPrintable(ShownTipText()));
        Progress(id);
        QVERIFY(FolderRows::ReadTheStream());
        QCOMPARE(ShownTipText(), QString("syncing"));
        QToolTip::hideText();
    }
};

QTEST_MAIN(TestPausedFolderDot)
#include "tst_pausedfolderdot.moc"
