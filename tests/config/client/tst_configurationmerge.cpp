// Carrying this process's edits onto the configuration the daemon holds now, case by case.

#include "config/client/ConfigurationMerge.h"

#include <QJsonDocument>
#include <QtTest>

using tavrin::ConfigurationMerge;

namespace {
QJsonObject Json(const char* text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad JSON in the table: %s", text);
    return document.object();
}
} // namespace

class TestConfigurationMerge : public QObject {
    Q_OBJECT
private slots:
    void mergesOwnEditsOntoTheirs_data()
    {
        QTest::addColumn<QJsonObject>("base");
        QTest::addColumn<QJsonObject>("mine");
        QTest::addColumn<QJsonObject>("theirs");
        QTest::addColumn<QJsonObject>("expected");

        QTest::newRow("removed by them, we changed something else")
            << Json(R"({"folders":[{"id":"a"},{"id":"b"}],"options":{"x":1}})")
            << Json(R"({"folders":[{"id":"a"},{"id":"b"}],"options":{"x":2}})")
            << Json(R"({"folders":[{"id":"a"}],"options":{"x":1}})")
            << Json(R"({"folders":[{"id":"a"}],"options":{"x":2}})");
        QTest::newRow("changed by us, removed by them: the edit brings it back")
            << Json(R"({"folders":[{"id":"a"},{"id":"b","paused":false}]})")
            << Json(R"({"folders":[{"id":"a"},{"id":"b","paused":true}]})")
            << Json(R"({"folders":[{"id":"a"}]})")
            << Json(R"({"folders":[{"id":"a"},{"id":"b","paused":true}]})");
        QTest::newRow("removed by us, another one changed by them")
            << Json(R"({"folders":[{"id":"a","label":"A"},{"id":"b"}]})")
            << Json(R"({"folders":[{"id":"a","label":"A"}]})")
            << Json(R"({"folders":[{"id":"a","label":"A2"},{"id":"b"}]})")
            << Json(R"({"folders":[{"id":"a","label":"A2"}]})");
        QTest::newRow("removed by us, changed by them: the removal wins")
            << Json(R"({"devices":[{"deviceID":"S"},{"deviceID":"B","name":"B"}]})")
            << Json(R"({"devices":[{"deviceID":"S"}]})")
            << Json(R"({"devices":[{"deviceID":"S"},{"deviceID":"B","name":"B2"}]})")
            << Json(R"({"devices":[{"deviceID":"S"}]})");
        QTest::newRow("one entry changed on both sides, other members")
            << Json(R"({"folders":[{"id":"a","label":"A","paused":false}]})")
            << Json(R"({"folders":[{"id":"a","label":"A","paused":true}]})")
            << Json(R"({"folders":[{"id":"a","label":"A2","paused":false}]})")
            << Json(R"({"folders":[{"id":"a","label":"A2","paused":true}]})");
        QTest::newRow("one member changed on both sides: ours wins")
            << Json(R"({"gui":{"theme":"a","user":"u"}})")
            << Json(R"({"gui":{"theme":"mine","user":"u"}})")
            << Json(R"({"gui":{"theme":"theirs","user":"v"}})")
            << Json(R"({"gui":{"theme":"mine","user":"v"}})");
        QTest::newRow("lists of texts merge by member")
            << Json(R"({"ignoredDevices":["x","y"],"options":{"listenAddresses":["default"]}})")
            << Json(R"({"ignoredDevices":["x","z"],"options":{"listenAddresses":["default","relay-1"]}})")
            << Json(R"({"ignoredDevices":["x","y","w"],"options":{"listenAddresses":[]}})")
            << Json(R"({"ignoredDevices":["x","w","z"],"options":{"listenAddresses":["relay-1"]}})");
        QTest::newRow("folder shares nested in a folder, by device ID")
            << Json(R"({"folders":[{"id":"a","devices":[{"deviceID":"B","introducedBy":""}]}]})")
            << Json(R"({"folders":[{"id":"a","devices":[{"deviceID":"B","introducedBy":""},{"deviceID":"C","introducedBy":""}]}]})")
            << Json(R"({"folders":[{"id":"a","devices":[{"deviceID":"B","introducedBy":"I"},{"deviceID":"D","introducedBy":""}]}]})")
            << Json(R"({"folders":[{"id":"a","devices":[{"deviceID":"B","introducedBy":"I"},{"deviceID":"D","introducedBy":""},)"
                    R"({"deviceID":"C","introducedBy":""}]}]})");
        QTest::newRow("added on both sides under one ID: ours wins where they differ")
            << Json(R"({"folders":[]})")
            << Json(R"({"folders":[{"id":"n","label":"mine","path":"/p"}]})")
            << Json(R"({"folders":[{"id":"n","label":"theirs","path":"/p","paused":true}]})")
            << Json(R"({"folders":[{"id":"n","label":"mine","path":"/p","paused":true}]})");
        QTest::newRow("duplicate IDs: the first entry counts")
            << Json(R"({"folders":[{"id":"a","label":"A"}]})")
            << Json(R"({"folders":[{"id":"a","label":"A mine"},{"id":"a","label":"A again"}]})")
            << Json(R"({"folders":[{"id":"a","label":"A"},{"id":"a","label":"A dup"}]})")
            << Json(R"({"folders":[{"id":"a","label":"A mine"}]})");
        QTest::newRow("entries without an ID count as one")
            << Json(R"({"folders":[{"label":"x"}]})")
            << Json(R"({"folders":[{"label":"x"},{"id":"n"}]})")
            << Json(R"({"folders":[{"label":"y"}]})")
            << Json(R"({"folders":[{"label":"y"},{"id":"n"}]})");
        QTest::newRow("a member only we added, one only they removed")
            << Json(R"({"options":{"a":1,"b":2}})")
            << Json(R"({"options":{"a":1,"b":2,"c":3}})")
            << Json(R"({"options":{"a":1}})")
            << Json(R"({"options":{"a":1,"c":3}})");
    }
    void mergesOwnEditsOntoTheirs()
    {
        QFETCH(QJsonObject, base);
        QFETCH(QJsonObject, mine);
        QFETCH(QJsonObject, theirs);
        QFETCH(QJsonObject, expected);
        const QJsonObject merged = ConfigurationMerge::Merge(base, mine, theirs);
        QVERIFY2(merged == expected, QJsonDocument(merged).toJson(QJsonDocument::Compact).constData());
        // Nothing of ours changed: theirs stands as it is.
        QCOMPARE(ConfigurationMerge::Merge(base, base, theirs), theirs);
    }

    // Whether the daemon holds a post whose answer was lost, judged from what it holds now.
    void holdsAPostedChange_data()
    {
        QTest::addColumn<QJsonObject>("base");
        QTest::addColumn<QJsonObject>("posted");
        QTest::addColumn<QJsonObject>("theirs");
        QTest::addColumn<bool>("holds");

        const QJsonObject unpaused = Json(R"({"folders":[{"id":"a","paused":false},{"id":"b","paused":false}]})");
        const QJsonObject paused = Json(R"({"folders":[{"id":"a","paused":true},{"id":"b","paused":false}]})");
        QTest::newRow("a pause the daemon holds") << unpaused << paused << paused << true;
        QTest::newRow("a pause the daemon lacks") << unpaused << paused << unpaused << false;
        QTest::newRow("held, and another folder changed by others")
            << unpaused << paused << Json(R"({"folders":[{"id":"a","paused":true},{"id":"b","paused":true}]})") << true;
        QTest::newRow("lacking, another folder changed by others")
            << unpaused << paused << Json(R"({"folders":[{"id":"a","paused":false},{"id":"b","paused":true}]})") << false;
        QTest::newRow("a new folder the daemon filled in")
            << Json(R"({"folders":[{"id":"a"}]})") << Json(R"({"folders":[{"id":"a"},{"id":"n","label":"N"}]})")
            << Json(R"({"folders":[{"id":"a"},{"id":"n","label":"N","rescanIntervalS":3600}]})") << true;
        QTest::newRow("a new folder the daemon lacks")
            << Json(R"({"folders":[{"id":"a"}]})") << Json(R"({"folders":[{"id":"a"},{"id":"n"}]})")
            << Json(R"({"folders":[{"id":"a"}]})") << false;
        QTest::newRow("a removed device still there")
            << Json(R"({"devices":[{"deviceID":"S"},{"deviceID":"B"}]})") << Json(R"({"devices":[{"deviceID":"S"}]})")
            << Json(R"({"devices":[{"deviceID":"S"},{"deviceID":"B"}]})") << false;
        QTest::newRow("a removed device gone") << Json(R"({"devices":[{"deviceID":"S"},{"deviceID":"B"}]})")
                                               << Json(R"({"devices":[{"deviceID":"S"}]})")
                                               << Json(R"({"devices":[{"deviceID":"S"}]})") << true;
        QTest::newRow("a value others set to a third one") << Json(R"({"gui":{"theme":"a"}})")
                                                          << Json(R"({"gui":{"theme":"mine"}})")
                                                          << Json(R"({"gui":{"theme":"theirs"}})") << true;
        QTest::newRow("an ignored ID added, not there")
            << Json(R"({"ignoredDevices":["x"]})") << Json(R"({"ignoredDevices":["x","y"]})")
            << Json(R"({"ignoredDevices":["x"]})") << false;
        QTest::newRow("an ignored ID added, there in another order")
            << Json(R"({"ignoredDevices":["x"]})") << Json(R"({"ignoredDevices":["x","y"]})")
            << Json(R"({"ignoredDevices":["y","x"]})") << true;
    }
    void holdsAPostedChange()
    {
        QFETCH(QJsonObject, base);
        QFETCH(QJsonObject, posted);
        QFETCH(QJsonObject, theirs);
        QFETCH(bool, holds);
        QCOMPARE(ConfigurationMerge::Holds(base, posted, theirs), holds);
        // A post that changed nothing is held by any configuration.
        QVERIFY(ConfigurationMerge::Holds(base, base, theirs));
    }
};

QTEST_GUILESS_MAIN(TestConfigurationMerge)
#include "tst_configurationmerge.moc"
