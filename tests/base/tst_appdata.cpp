/*
 * Exercises a store of named JSON dictionaries by comparing what it returns with the bytes found
 * at AppData::FilePath(). Tests write through Set or the assignment form, then read back through a
 * store or straight from the file. init gives each test a fresh TestHome before resetting the
 * shell, and cleanup undoes this in the opposite order.
 */
#include "base/App.h"
#include "app/AppShell.h"
#include "base/AppData.h"
#include "common/TypeMismatchException.h"
#include "support/TestHome.h"

#include <QFile>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

class TestAppData : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestHome> mHome;

    // Gives an empty array for a file that can't be opened as well as for an empty one, so tests
    // that mean "no file" ask QFile::exists instead.
    static QByteArray fileContent()
    {
        QFile file(AppData::FilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void writeFile(const QByteArray& content)
    {
        QFile file(AppData::FilePath());
        // QVERIFY returns from this helper only: a failed open marks the test as failed, but the
        // caller still runs on.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

private slots:
    void init()
    {
        mHome = std::make_unique<TestHome>();
        AppShell::ResetForTests();
    }
    void cleanup()
    {
        AppShell::ResetForTests();
        mHome.reset();
    }

    void anEmptyStoreReadsWithoutWriting()
    {
        AppData store;
        QVERIFY(store.Get("anything").isEmpty());
        QVERIFY(QJsonObject(store["other"]).isEmpty());
        QVERIFY(!QFile::exists(AppData::FilePath()));
    }

    void aStoredDictionaryIsCompactJsonAndSurvivesANewStore()
    {
        {
            // The inner scope ends this store before the second one is made, so the second can
            // only get the value from the file.
            AppData store;
            store.Set("window", QJsonObject{{"k", 1}});
        }
        QCOMPARE(fileContent(), QByteArray(R"({"window":{"k":1}})"));
        AppData again;
        QCOMPARE(again.Get("window"), (QJsonObject{{"k", 1}}));
    }

    void theAssignmentFormStoresAndReplaces()
    {
        AppData store;
        store["a"] = QJsonObject{{"x", "one"}};
        store["b"] = QJsonObject{{"y", true}};
        store["a"] = QJsonObject{{"x", "two"}};
        QCOMPARE(QJsonObject(store["a"]), (QJsonObject{{"x", "two"}}));
        const QJsonObject onDisk = QJsonDocument::fromJson(fileContent()).object();
        QCOMPARE(onDisk.value("a").toObject(), (QJsonObject{{"x", "two"}}));
        QCOMPARE(onDisk.value("b").toObject(), (QJsonObject{{"y", true}}));
    }

    void aFetchedDictionaryChangesNothingUntilStored()
    {
        AppData store;
        // The object is the test's own value, so the insert below reaches neither the store nor
        // the disk.
        QJsonObject missing = store.Get("m");
        missing.insert("lost", 1);
        QVERIFY(store.Get("m").isEmpty());
        QVERIFY(!QFile::exists(AppData::FilePath()));
    }

    void brokenFilesGiveAnEmptyStoreUntilTheNextStore_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("invalid JSON") << QByteArray("{not json");
        QTest::newRow("array") << QByteArray("[1,2]");
        QTest::newRow("empty") << QByteArray();
        // The byte 0xFF occurs nowhere in valid UTF-8, so this row is well-formed JSON apart from
        // its encoding.
        QTest::newRow("not UTF-8") << QByteArray("{\"a\":\"\xff\"}");
    }
    void brokenFilesGiveAnEmptyStoreUntilTheNextStore()
    {
        QFETCH(QByteArray, content);
        writeFile(content);
        AppData store;
        QVERIFY(store.Get("a").isEmpty());
        // Reading leaves the file alone.
        QCOMPARE(fileContent(), content);
        // Storing replaces the broken content as a whole: afterwards the file holds "n" and
        // nothing of the old bytes.
        store.Set("n", QJsonObject{{"v", 2}});
        QCOMPARE(fileContent(), QByteArray(R"({"n":{"v":2}})"));
    }

    void aValueThatIsNoDictionaryIsATypeError()
    {
        writeFile(R"({"num":5,"nothing":null,"good":{"a":1}})");
        AppData store;
        // The type is checked for the key asked for, not for the whole file: "num" throws, yet the
        // same store still serves "good". A null counts as a missing entry and reads as empty.
        QVERIFY_THROWS_EXCEPTION(tavrin::TypeMismatchException, store.Get("num"));
        QVERIFY(store.Get("nothing").isEmpty());
        QCOMPARE(store.Get("good"), (QJsonObject{{"a", 1}}));
    }

    void theApplicationKeepsOneStore()
    {
        App::Data().Set("s", QJsonObject{{"v", 1}});
        QCOMPARE(&App::Data(), &App::Data());
        // The file is read once: later outside changes are not seen by the living store.
        writeFile(R"({"s":{"v":99}})");
        // A store that read the file again would give 99 here.
        QCOMPARE(App::Data().Get("s"), (QJsonObject{{"v", 1}}));
    }
};

QTEST_MAIN(TestAppData)
#include "tst_appdata.moc"
