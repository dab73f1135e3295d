// The longest the main window's loop goes without turning while a daemon configuration of 20,000
// folders is read, capped and shown, and its folder statuses asked: on the wall clock and in this
// thread's own processor time (the figure tst_mainwindow bounds generously).
// Seen on an 8-core development machine (2026-12): rows shown after about 270 ms; the longest hold
// about 150 ms on the wall clock and 140 ms of processor.
// Then another client renames one folder: the configuration is read again and the rows follow,
// each listed folder keeping its record. Seen on a busy shared 8-core machine (2026-12): the
// longest hold of that reload about 450 ms of processor, against about 550 ms when every row
// was made anew.

#include "base/App.h"
#include "config/client/Configuration.h"
#include "support/DaemonClientTestEnv.h"
#include "support/StandinDaemon.h"
#include "support/TestHome.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MainWindowHooks.h"
#include "ui/widgets/ListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <time.h>

using namespace tavrin;

namespace {
qint64 ThreadMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestHome home;
    StandinDaemon daemon;
    QTextStream out(stdout);
    if (!daemon.start()) {
        out << "the stand-in did not start: " << daemon.errorString() << Qt::endl;
        return 1;
    }
    constexpr int kFolders = 20000;
    QJsonObject object = daemon.get("/rest/system/config").json().object();
    QJsonArray folders;
    for (int i = 0; i < kFolders; ++i)
        folders.append(QJsonObject{{"id", QString("big-%1").arg(i)}, {"label", QString("Big %1").arg(i)},
                                   {"path", home.path() + QString("/big/%1").arg(i)}, {"type", "sendreceive"},
                                   {"devices", QJsonArray()}});
    object["folders"] = folders;
    daemon.post("/rest/system/config", QJsonDocument(object).toJson(QJsonDocument::Compact), true, 60000);

    DaemonClientTestEnv::ResetAll();
    DaemonClientTestEnv::Connect(daemon);
    Configuration::ResetForTests();
    MainWindowHooks::ResetForTests();
    App::config = Configuration::GetInstance();

    QElapsedTimer wall;
    wall.start();
    qint64 lastWall = 0;
    qint64 lastThread = ThreadMs();
    qint64 longestWall = 0;
    qint64 longestThread = 0;
    QTimer meter;
    meter.setTimerType(Qt::PreciseTimer);
    QObject::connect(&meter, &QTimer::timeout, [&] {
        const qint64 nowWall = wall.elapsed();
        const qint64 nowThread = ThreadMs();
        longestWall = qMax(longestWall, nowWall - lastWall);
        longestThread = qMax(longestThread, nowThread - lastThread);
        lastWall = nowWall;
        lastThread = nowThread;
    });
    meter.start(10);

    MainWindow* window = MainWindow::GetInstance();
    const bool shown = QTest::qWaitFor([&] { return window->FoldersListbox->RowCount() == Configuration::kMostFoldersModelled; },
                                       60000);
    const qint64 shownAfter = wall.elapsed();
    QTest::qWait(1500);
    out << "rows shown: " << (shown ? "yes" : "no") << " after " << shownAfter << " ms" << Qt::endl;
    out << "longest loop hold: " << longestWall << " ms on the wall clock, " << longestThread
        << " ms of this thread's processor" << Qt::endl;

    // Another client renames a shown folder; the configuration is read again and the rows follow.
    object = daemon.get("/rest/system/config").json().object();
    folders = object.value("folders").toArray();
    QJsonObject renamed = folders.at(0).toObject();
    renamed["label"] = QStringLiteral("Renamed elsewhere");
    folders.replace(0, renamed);
    object["folders"] = folders;
    daemon.post("/rest/system/config", QJsonDocument(object).toJson(QJsonDocument::Compact), true, 60000);
    longestWall = 0;
    longestThread = 0;
    const qint64 savedAt = wall.elapsed();
    Configuration::GetInstance()->RequestConfiguration();
    const bool reloaded = QTest::qWaitFor([&] {
        for (int row = 0; row < window->FoldersListbox->RowCount(); ++row)
            if (window->FoldersListbox->CellTextAt(row, 0) == QLatin1String("Renamed elsewhere"))
                return true;
        return false;
    }, 60000);
    const qint64 reloadedAfter = wall.elapsed() - savedAt;
    QTest::qWait(1500);
    meter.stop();
    out << "rows reloaded after a save: " << (reloaded ? "yes" : "no") << " after " << reloadedAfter << " ms" << Qt::endl;
    out << "longest loop hold: " << longestWall << " ms on the wall clock, " << longestThread
        << " ms of this thread's processor" << Qt::endl;
    MainWindow::ResetForTests();
    DaemonClientTestEnv::ResetAll();
    return 0;
}
