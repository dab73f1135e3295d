#include "base/App.h"
#include "config/client/Configuration.h"
#include "daemonclient/Events.h"
#include "daemonclient/FolderStatusCheck.h"
#include "support/DaemonClientTestEnv.h"
#include "support/FolderRows.h"
#include "support/StandinDaemon.h"
#include "support/TestHome.h"
#include "support/WindowTestEnv.h"
#include "ui/activity/ActivityTracker.h"
#include "ui/main/FolderListController.h"
#include "ui/main/MainWindow.h"
#include "ui/widgets/FolderListItem.h"
#include "ui/widgets/ListView.h"
#include "ui/widgets/StatusDots.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <QtTest>

#include <functional>

using namespace tavrin;

// Another client saves the daemon's configuration while a folder is quiet and in sync: the
// application reads the save from the event stream, and the quiet folder's row keeps its dot and
// tip, though nothing more is said of that folder. A folder the save changed is asked for alone.
// The real main window, event stream and configuration client, against the stand-in daemon.
class TestRowsAfterASave : public QObject {
    Q_OBJECT

    TestHome mHome;
    StandinDaemon mDaemon;

    Configuration* config() { return Configuration::GetInstance(); }
    QString PathOf(const QString& id) const { return QDir(mHome.path()).filePath(id); }
    QJsonObject DaemonConfig() { return mDaemon.get("/rest/system/config").json().object(); }

    static QJsonObject FolderEntry(const QString& id, const QString& label, const QString& path)
    {
        return QJsonObject{{"id", id}, {"label", label}, {"path", path}, {"type", "sendreceive"}, {"paused", false}};
    }

    void Save(const std::function<void(QJsonObject&)>& change)
    {
        QJsonObject configuration = DaemonConfig();
        change(configuration);
        QCOMPARE(mDaemon.post("/rest/system/config", QJsonDocument(configuration).toJson()).status, 200);
    }

    int Reads()
    {
        int reads = 0;
        for (const auto& request : mDaemon.requests("/rest/system/config"))
            reads += request.method == QLatin1String("GET") ? 1 : 0;
        return reads;
    }

    QStringList AskedFolders()
    {
        QStringList asked;
        for (const auto& request : mDaemon.requests("/rest/db/status"))
            asked << QUrlQuery(request.query).queryItemValue("folder", QUrl::FullyDecoded);
        asked.removeDuplicates(); // the network layer sends once more on a cut kept connection
        return asked;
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

    void cleanup() { WindowTestEnv::Clear(); }

    void cleanupTestCase() { DaemonClientTestEnv::ResetAll(); }

    void aQuietFolderKeepsItsDotThroughAnotherClientsSave_data()
    {
        QTest::addColumn<QString>("save");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QString>("quiet");
        QTest::addColumn<QString>("other");
        const QString inSync = "circle20green in sync";
        QTest::newRow("another folder's label") << "label f2" << QStringList() << inSync << inSync;
        QTest::newRow("a preference") << "preference" << QStringList() << inSync << inSync;
        QTest::newRow("the quiet folder's own label") << "label f1" << QStringList() << inSync << inSync;
        QTest::newRow("another folder paused") << "pause f2" << QStringList{"f2"} << inSync << "circle20yellow paused";
        QTest::newRow("a folder added") << "add f3" << QStringList{"f3"} << inSync << inSync;
    }
    void aQuietFolderKeepsItsDotThroughAnotherClientsSave()
    {
        QFETCH(QString, save);
        QFETCH(QStringList, asked);
        QFETCH(QString, quiet);
        QFETCH(QString, other);
        Save([this](QJsonObject& configuration) {
            QJsonArray folders;
            for (const QString id : {"f1", "f2"}) {
                QVERIFY(QDir().mkpath(PathOf(id)));
                folders.append(FolderEntry(id, id.toUpper(), PathOf(id)));
            }
            configuration["folders"] = folders;
        });
        MainWindow* window = MainWindow::GetInstance();
        QTRY_COMPARE_WITH_TIMEOUT(FolderRows::Shown(window, "f1"), QString("circle20green in sync"), 10000);
        QTRY_COMPARE(FolderRows::Shown(window, "f2"), QString("circle20green in sync"));
        QVERIFY(FolderRows::ReadTheStream());
        mDaemon.clearRequests();

        Save([this, &save](QJsonObject& configuration) {
            QJsonArray folders = configuration.value("folders").toArray();
            if (save == "add f3") {
                QVERIFY(QDir().mkpath(PathOf("f3")));
                folders.append(FolderEntry("f3", "F3", PathOf("f3")));
            } else if (save == "preference") {
                QJsonObject options = configuration.value("options").toObject();
                options["relaysEnabled"] = !options.value("relaysEnabled").toBool();
                configuration["options"] = options;
            } else {
                for (qsizetype i = 0; i < folders.size(); ++i) {
                    QJsonObject folder = folders.at(i).toObject();
                    if (!save.endsWith(folder.value("id").toString()))
                        continue;
                    if (save.startsWith("label"))
                        folder["label"] = "Renamed elsewhere";
                    else
                        folder["paused"] = true;
                    folders.replace(i, folder);
                }
            }
            configuration["folders"] = folders;
        });
        // The save reaches the application through the event stream, and is read.
        QVERIFY(FolderRows::ReadTheStream());
        QVERIFY(Reads() >= 1);

        // The quiet folder is never asked; a folder the save changed is. (The other folder may be
        // asked too: a pause of an earlier case, read again from the stream, left its row paused
        // against a configuration that is not.)
        const QStringList seen = AskedFolders();
        QVERIFY2(!seen.contains("f1"), qPrintable(seen.join(' ')));
        for (const QString& id : asked)
            QVERIFY2(seen.contains(id), qPrintable(seen.join(' ')));
        QCOMPARE(FolderRows::Shown(window, "f1"), quiet);
        QCOMPARE(FolderRows::Shown(window, save == "add f3" ? "f3" : "f2"), other);
        if (save.startsWith("label")) {
            const QString renamed = save.endsWith("f1") ? "f1" : "f2";
            QCOMPARE(FolderRows::RowOf(window, renamed)->Label, QString("Renamed elsewhere"));
        }
    }
};

QTEST_MAIN(TestRowsAfterASave)
#include "tst_rowsafterasave.moc"
