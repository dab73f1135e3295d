/*
 * Checks where GetIgnoredFilesList takes its text from. A resource file wins over a translation,
 * and a translation over the built-in list; a resource that exists but cannot be read is an error,
 * not a reason to fall back. The tests steer this through two temporary folders, one for resources
 * and one for language tables, which init() clears of old files and hands to ResourceFolder and
 * Localization.
 */
#include "common/IOException.h"
#include "common/IgnoredFilesList.h"
#include "common/Localization.h"
#include "common/LocalizedConstants.h"
#include "platform/ResourceFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QtTest>

namespace {
const char kLastLine[] = "*Previews.lrdata root-pixels.db";
}

class TestIgnoredFilesList : public QObject {
    Q_OBJECT
private:
    QTemporaryDir mResources;
    QTemporaryDir mTables;

    // The file is closed on return, so the content is on disk before the list is read. Without
    // QIODevice::Text no line ending is translated, which the byte-for-byte rows rely on.
    void WriteResource(const QByteArray& content)
    {
        QFile file(mResources.filePath(QStringLiteral("ignored_files_list.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

private slots:
    void init()
    {
        // The folders live as long as the test object, so files from the test before have to go
        // first.
        QFile::remove(mResources.filePath(QStringLiteral("ignored_files_list.txt")));
        QFile::remove(mTables.filePath(QStringLiteral("en.json")));
        tavrin::ResourceFolder::SetPathForTests(mResources.path());
        tavrin::Localization::SetTablesFolderForTests(mTables.path());
        tavrin::Localization::SetLanguageForTests(QStringLiteral("en"));
    }
    void cleanup()
    {
        tavrin::ResourceFolder::SetPathForTests({});
        tavrin::Localization::ResetForTests();
    }

    void builtInList()
    {
        const QString list = tavrin::GetIgnoredFilesList();
        const QByteArray bytes = list.toUtf8();
        // 59 lines mean 58 line feeds, as the last line has none. A wanted change to the list
        // needs the digest below renewed, and these counts where they move.
        QCOMPARE(bytes.size(), 782);
        QCOMPARE(list.split(QLatin1Char('\n')).size(), 59);
        QVERIFY(list.endsWith(QLatin1String(kLastLine)));
        QVERIFY(!list.contains(QLatin1Char('\r')));
        QVERIFY(!list.contains(QLatin1Char('\t')));
        QCOMPARE(list.count(QStringLiteral("\n(?d).tqignore\n")), 2);
        QCOMPARE(list.count(QStringLiteral("\n(?d).syfolder\n")), 1);
        QVERIFY(list.startsWith(QStringLiteral("// OS-generated files (macOS)\n(?d).DS_Store\n")));
        QVERIFY(list.contains(QStringLiteral("\n.AppleDB (folder)\n.AppleDesktop (folder)\n.AppleDouble (folder)\n")));
        for (const QString& line : list.split(QLatin1Char('\n')))
            QVERIFY2(!line.endsWith(QLatin1Char(' ')), qPrintable(line));
        // The whole list, so that no line can change unnoticed.
        QCOMPARE(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(),
                 QByteArray("041fbdfbaf95227e391109f106867a1363dd7bf4389c47e491c84d18060cc64e"));
    }

    void resourceFileIsTakenByteForByte_data()
    {
        QTest::addColumn<QByteArray>("content");
        // An empty file counts as present: it gives an empty list, not the built-in one.
        QTest::newRow("empty file: no patterns") << QByteArray("");
        QTest::newRow("CRLF and a final line feed") << QByteArray("*.tmp\r\n(?d).DS_Store\r\n");
        QTest::newRow("one line") << QByteArray("  keep blanks  ");
    }
    void resourceFileIsTakenByteForByte()
    {
        QFETCH(QByteArray, content);
        WriteResource(content);
        QCOMPARE(tavrin::GetIgnoredFilesList().toUtf8(), content);
    }

    void translationReplacesTheBuiltInListAndResourceReplacesBoth()
    {
        QFile table(mTables.filePath(QStringLiteral("en.json")));
        QVERIFY(table.open(QIODevice::WriteOnly));
        table.write(R"({"tavrin.kIgnoredFilesList": "*.bak"})");
        table.close();
        // Set again after the write so that the next lookup reads the new table.
        tavrin::Localization::SetTablesFolderForTests(mTables.path());
        QCOMPARE(tavrin::GetIgnoredFilesList(), QStringLiteral("*.bak"));

        WriteResource("*.tmp");
        QCOMPARE(tavrin::GetIgnoredFilesList(), QStringLiteral("*.tmp"));
    }

    void unreadableResourceFails()
    {
        // A folder of that name exists but cannot be opened as a file.
        QVERIFY(QDir(mResources.path()).mkdir(QStringLiteral("ignored_files_list.txt")));
        QVERIFY_THROWS_EXCEPTION(tavrin::IOException, tavrin::GetIgnoredFilesList());
        // init() removes files only, so a folder left here would stay in the way of later tests.
        QVERIFY(QDir(mResources.path()).rmdir(QStringLiteral("ignored_files_list.txt")));
    }

    void noResourceFolderGivesTheBuiltInList()
    {
        tavrin::ResourceFolder::SetPathForTests({});
        // The test program has no resources folder beside it.
        QCOMPARE(tavrin::GetIgnoredFilesList(), tavrin::kIgnoredFilesList());
    }
};

QTEST_GUILESS_MAIN(TestIgnoredFilesList)
#include "tst_ignoredfileslist.moc"
