/*
 * Checks how version parts become text, how text becomes one comparable double, and how the update
 * texts and the update exception behave. The double carries major times 1,000,000, minor times
 * 1,000 and bug, then tenths for the stage and ten-thousandths for the build. Tables of rows cover
 * the conversions, and separate tests cover ordering. The text tests change localization state
 * shared by the whole process, so it is reset before each test.
 */
#include "common/Localization.h"
#include "update/UpdateException.h"
#include "update/UpdateTexts.h"
#include "update/VersionText.h"

#include <QtTest>

#include <cmath>

using Updater::UpdateException;

class TestVersionText : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before each test function and each data row, so a language or tables
    // folder set by one test can't reach the next, even if that test stopped at a failed check.
    void init() { tavrin::Localization::ResetForTests(); }

    void versionStringFor_data()
    {
        QTest::addColumn<qint64>("major");
        QTest::addColumn<qint64>("minor");
        QTest::addColumn<qint64>("bug");
        QTest::addColumn<qint64>("stage");
        QTest::addColumn<qint64>("build");
        QTest::addColumn<QString>("text");
        // The LL suffix makes the values match the qint64 columns, whose types must agree exactly.
        // Stages run 0 for d, 1 for a, 2 for b and 3 for final. A zero bug is dropped, and so is a
        // final version's zero build, but a0 keeps its zero.
        QTest::newRow("final without build") << 2LL << 1LL << 0LL << 3LL << 0LL << "2.1";
        QTest::newRow("final with build") << 2LL << 1LL << 0LL << 3LL << 12LL << "2.1 (12)";
        QTest::newRow("beta") << 2LL << 1LL << 0LL << 2LL << 3LL << "2.1b3";
        QTest::newRow("alpha zero, with bug") << 2LL << 1LL << 4LL << 1LL << 0LL << "2.1.4a0";
        QTest::newRow("development") << 2LL << 1LL << 0LL << 0LL << 7LL << "2.1d7";
        QTest::newRow("development with bug") << 1LL << 2LL << 3LL << 0LL << 4LL << "1.2.3d4";
    }
    void versionStringFor()
    {
        QFETCH(qint64, major);
        QFETCH(qint64, minor);
        QFETCH(qint64, bug);
        QFETCH(qint64, stage);
        QFETCH(qint64, build);
        QFETCH(QString, text);
        QCOMPARE(Updater::VersionStringFor(major, minor, bug, stage, build), text);
        // What is written reads back as the same version.
        QCOMPARE(Updater::VersionToDouble(Updater::VersionStringFor(major, minor, bug, stage, build)),
                 Updater::VersionToDouble(text));
    }

    void appVersionStringReadsBack()
    {
        QVERIFY(Updater::VersionToDouble(Updater::AppVersionString()) > 1000000);
    }

    void versionToDouble_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("number");
        // The numbers give 1,000,000 + 2,000 + 3, a final version adds 0.4 and the build adds 45 /
        // 10,000: 1002003.4045. The other stages add 0 for d, 0.1 for a and 0.2 for b.
        QTest::newRow("final with build") << "1.2.3 (45)" << 1002003.4045;
        QTest::newRow("beta") << "1.2b4" << 1002000.2004;
        QTest::newRow("final") << "1.2.3" << 1002003.4;
        QTest::newRow("development") << "1.2.3d4" << 1002003.0004;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("major only") << "1" << 1000000.4;
        QTest::newRow("1.0") << "1.0" << 1000000.4;
        QTest::newRow("1.0.0") << "1.0.0" << 1000000.4;
        QTest::newRow("fourth number ignored") << "1.2.3.4" << 1002003.4;
        QTest::newRow("leading zeros") << "1.02" << 1002000.4;
        // Parts aren't capped: minor 1000 adds 1,000,000, so 1.1000 equals 2.0. In the same way
        // build 1000 adds 0.1, which puts 1.2a1000 level with 1.2b0.
        QTest::newRow("numbers above 999 carry") << "1.1000" << 2000000.4;
        QTest::newRow("build carries into the stage") << "1.2a1000" << 1002000.2;
        QTest::newRow("large beta build") << "1.2.3b5000" << 1002003.7;
        QTest::newRow("capital stage letter") << "1.2B4" << 1002000.2004;
        QTest::newRow("d0") << "1.2d0" << 1002000.0;
        QTest::newRow("a0") << "1.2a0" << 1002000.1;
        QTest::newRow("b0") << "1.2b0" << 1002000.2;
        QTest::newRow("zero build") << "1.2.3 (0)" << 1002003.4;
        QTest::newRow("first fitting line") << "word\n1.2.3" << 1002003.4;
        QTest::newRow("lone point") << "." << 0.4;
        QTest::newRow("double point") << "1..2" << 1000002.4;
    }
    void versionToDouble()
    {
        QFETCH(QString, text);
        QFETCH(double, number);
        const double value = Updater::VersionToDouble(text);
        // One build step is 0.0001, so this tolerance absorbs rounding and still tells
        // neighbouring builds apart.
        QVERIFY2(std::fabs(value - number) < 1e-6, qPrintable(QString::number(value, 'f', 6)));
    }

    void malformedVersionsFail_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("other suffix") << "1.2.3rc1";
        QTest::newRow("leading space") << " 1.2.3";
        QTest::newRow("trailing space") << "1.2.3 ";
        QTest::newRow("leading letter") << "v1.2.3";
        QTest::newRow("stage letter without digits") << "1.2.3b";
        QTest::newRow("two spaces before the build") << "1.2.3  (4)";
    }
    void malformedVersionsFail()
    {
        QFETCH(QString, text);
        try {
            Updater::VersionToDouble(text);
            // QFAIL records the failure and returns, so the check after the catch runs only when
            // the expected error came.
            QFAIL("no error");
        } catch (const UpdateException& error) {
            QCOMPARE(error.Message(), QStringLiteral("Version is not properly formatted: ") + text);
            QCOMPARE(error.Stack().last(), QStringLiteral("Vanu.VersionToDouble"));
        }
        // The cached pattern still serves afterwards.
        QCOMPARE(Updater::VersionToDouble("1.2"), 1002000.4);
    }

    void orderingFollowsTheStages()
    {
        // Stages outweigh small builds: 1.2d9 ends in .0009 and 1.2a0 in .1. For d and a this
        // holds only for builds below 1000.
        QVERIFY(Updater::VersionToDouble("1.2d9") < Updater::VersionToDouble("1.2a0"));
        QVERIFY(Updater::VersionToDouble("1.2a9") < Updater::VersionToDouble("1.2b0"));
        QVERIFY(Updater::VersionToDouble("1.2b9") < Updater::VersionToDouble("1.2"));
        // Compares 1002000.4009 with 1002001.0: a higher bug number wins even at the lowest stage
        // and build.
        QVERIFY(Updater::VersionToDouble("1.2 (9)") < Updater::VersionToDouble("1.2.1d0"));
    }

    // Texts and the component's error.
    void builtInTexts()
    {
        tavrin::Localization::SetLanguageForTests(QStringLiteral("xx"));
        QCOMPARE(UpdateTexts::kMainNotice(), QStringLiteral("A new version of <<AppName>> is available!"));
        // The escapes are the UTF-8 bytes of a curly apostrophe, hence fromUtf8.
        QCOMPARE(UpdateTexts::kExplain64bitMessage(),
                 QString::fromUtf8("Your system may not be able to run the 64-bit version. If you\xe2\x80\x99re not sure, "
                                   "do not select it."));
        // In Qt button text a doubled ampersand shows as one; a single one, as in &Cancel, marks
        // the shortcut letter.
        QCOMPARE(UpdateTexts::kQuitButton(), QStringLiteral("Quit && Install"));
        QCOMPARE(UpdateTexts::kCancelButton(), QStringLiteral("&Cancel"));
        QCOMPARE(UpdateTexts::kVersionMustBeInFormReason(), QStringLiteral("Version must be in one of these forms"));
        QCOMPARE(UpdateException::kErrorCantFindLibsFolder(),
                 QString::fromUtf8("Can\xe2\x80\x99t locate this applications Libs folder."));
        QCOMPARE(UpdateException::kErrorMissingUpdateURL(), QStringLiteral("The update URL is missing."));
    }

    void translationsReplaceTheDefaults()
    {
        QTemporaryDir tables;
        QFile file(tables.filePath("de.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The umlaut is written as a JSON escape, so reading the table has to decode it. One table
        // serves both the window texts and the exception texts, told apart by the key's prefix.
        file.write("{\"VanuLocale.kLaterButton\": \"Sp\\u00e4ter\", \"VanuException.kErrorMissingUpdateURL\": \"Keine Adresse.\"}");
        file.close();
        tavrin::Localization::SetTablesFolderForTests(tables.path());
        tavrin::Localization::SetLanguageForTests(QStringLiteral("de"));
        QCOMPARE(UpdateTexts::kLaterButton(), QString::fromUtf8("Sp\xc3\xa4ter"));
        QCOMPARE(UpdateException::kErrorMissingUpdateURL(), QStringLiteral("Keine Adresse."));
        // The table has no entry for this text, so the fallback to the default works key by key.
        QCOMPARE(UpdateTexts::kTryAgainButton(), QStringLiteral("Try Again"));
        tavrin::Localization::ResetForTests();
    }

    void exceptionKeepsItsRaiser()
    {
        const UpdateException error(QStringLiteral("The update URL is missing."), QStringLiteral("Vanu.UpdateChecker.Precheck"));
        QCOMPARE(error.Message(), QStringLiteral("The update URL is missing."));
        QCOMPARE(error.Stack().last(), QStringLiteral("Vanu.UpdateChecker.Precheck"));
        // Detail is added by building a new exception; handing over the old stack keeps the
        // original raiser as its last entry.
        const UpdateException extended(error.Message() + QStringLiteral(" (Hash)"), error.Stack());
        QCOMPARE(extended.Message(), QStringLiteral("The update URL is missing. (Hash)"));
        QCOMPARE(extended.Stack().last(), QStringLiteral("Vanu.UpdateChecker.Precheck"));
    }
};

QTEST_GUILESS_MAIN(TestVersionText)
#include "tst_versiontext.moc"
