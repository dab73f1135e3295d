/*
 * Checks how the Gui record reads a JSON object, fills in absent keys, writes itself back and
 * prints a dump with its secrets masked. Each test builds records from short literals, from an
 * empty object or from the gui section of the daemon-config fixture, then compares fields, GetDict
 * output or GetText output. The tests share no state, so none depends on another having run first.
 */
#include "common/TypeMismatchException.h"
#include "config/records/Gui.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using tavrin::Gui;

namespace {

QJsonObject Parse(const QByteArray& text)
{
    // Malformed text becomes an empty object without any failure here, so a typo shows up only
    // through the caller's own checks.
    return QJsonDocument::fromJson(text).object();
}

QJsonObject FixtureGui()
{
    QFile file(QStringLiteral(TAVRIN_TEST_DATA_DIR "/records/daemon-config.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture");
    return QJsonDocument::fromJson(file.readAll()).object().value("gui").toObject();
}

} // namespace

class TestGui : public QObject {
    Q_OBJECT
private slots:
    void emptyObjectGetsDefaultsAndANewKey()
    {
        // The braces matter: with parentheses around QJsonObject() this would declare a function
        // instead of a record.
        const Gui gui{QJsonObject()};
        const QJsonObject written = gui.GetDict();
        QCOMPARE(written.size(), 10);
        QCOMPARE(written.value("address").toString(), QString("127.0.0.1:8384\t"));
        QCOMPARE(written.value("theme").toString(), QString("default"));
        QCOMPARE(written.value("enabled"), QJsonValue(false));
        QCOMPARE(written.value("user").toString(), QString());
        QCOMPARE(written.value("password").toString(), QString());
        QCOMPARE(gui.apiKey.size(), 32);
        QCOMPARE(written.value("apiKey").toString(), gui.apiKey);
        // Reading what was written keeps the key; no new one is drawn.
        QCOMPARE(Gui(written).apiKey, gui.apiKey);
        // Two records without a key get independent keys.
        QVERIFY(Gui(QJsonObject()).apiKey != gui.apiKey);
    }

    void daemonGuiRoundTrips()
    {
        const QJsonObject original = FixtureGui();
        // Equality needs the fixture to hold all ten modelled keys, because an absent one would
        // come back as an added default.
        QCOMPARE(Gui(original).GetDict(), original);
    }

    void presentEmptyValuesWin()
    {
        // Defaults replace absent keys only, so an empty apiKey stays empty and no new one is
        // drawn. The unmodelled key x must survive writing.
        const Gui gui(Parse(R"({"apiKey": "", "address": "", "theme": "", "x": 1})"));
        QCOMPARE(gui.apiKey, QString());
        QCOMPARE(gui.address, QString());
        QCOMPARE(gui.theme, QString());
        QCOMPARE(gui.GetDict().value("x"), QJsonValue(1));
    }

    void wrongKindFails()
    {
        // Values are not converted between kinds: the text "true" is no boolean, and the number 12
        // is no key.
        QVERIFY_THROWS_EXCEPTION(tavrin::TypeMismatchException, Gui(Parse(R"({"useTLS": "true"})")));
        QVERIFY_THROWS_EXCEPTION(tavrin::TypeMismatchException, Gui(Parse(R"({"apiKey": 12})")));
    }

    void generatedKeysAreWellFormedAndCoverTheAlphabet()
    {
        static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9]{32}$"));
        QSet<QChar> seen;
        QHash<QChar, int> counts;
        const int keys = 2000;
        for (int i = 0; i < keys; ++i) {
            const QString key = Gui::GenerateAPIKey();
            QVERIFY2(form.match(key).hasMatch(), qPrintable(key));
            for (const QChar c : key)
                ++counts[c];
        }
        // 26 upper case letters, 26 lower case letters and 10 digits make 62, so each allowed
        // character must turn up at least once.
        QCOMPARE(counts.size(), 62);
        QVERIFY(counts.contains('A') && counts.contains('9'));
        // 64000 draws, about 1032 per character: a gross bias shows far outside this band.
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            QVERIFY2(it.value() > 800 && it.value() < 1300, qPrintable(QString(it.key())));
    }

    void dumpMasksTheSecrets()
    {
        const QJsonObject original = FixtureGui();
        const QString text = Gui(original).GetText();
        // The fixture's secrets must not be empty, since any text contains the empty string and
        // this check would then fail.
        QVERIFY(!text.contains(original.value("apiKey").toString()));
        QVERIFY(!text.contains(original.value("password").toString()));
        QCOMPARE(text, QStringLiteral("enabled: \tTrue\n"
                                      "address: \t127.0.0.1:8384\n"
                                      "user: \tadmin\n"
                                      "password: \t********\n"
                                      "useTLS: \tFalse\n"
                                      "apiKey: \t********\n"
                                      "insecureAdminAccess: \tFalse\n"
                                      "theme: \tdark\n"
                                      "debugging: \tTrue\n"
                                      "insecureSkipHostcheck: \tFalse\n"));

        const Gui fresh{QJsonObject()};
        const QStringList lines = fresh.GetText().split('\n');
        QCOMPARE(lines.at(1), QString("address: \t127.0.0.1:8384\t"));
        QCOMPARE(lines.at(3), QString("password: \t")); // nothing to mask
        QVERIFY(!fresh.GetText().contains(fresh.apiKey));
    }
};

QTEST_GUILESS_MAIN(TestGui)
#include "tst_gui.moc"
