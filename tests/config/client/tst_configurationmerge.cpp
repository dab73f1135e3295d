// Carrying this process's edits onto the configuration the daemon holds now, case by case.

#include "config/client/ConfigurationMerge.h"

#include <QJsonDocument>
#include <QtTest>

using tavrin::ConfigurationMerge;

namespace {
// The changes a merge reports as not made, as "folder:ID:NAME" or "device:ID:NAME".
QStringList Told(const QList<ConfigurationMerge::Removed>& removed)
{
    // Entries keep the order of the report and repeats are kept too, so a change told twice makes
    // a row fail.
    QStringList told;
    for (const ConfigurationMerge::Removed& entry : removed)
        told << QStringLiteral("%1:%2:%3")
                    .arg(entry.kind == ConfigurationMerge::Removed::Kind::Folder ? "folder" : "device", entry.id, entry.name);
    return told;
}

QJsonObject Json(const char* text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    // A mistyped literal stops the whole run. It would otherwise turn into an empty object, and a
    // row could pass or fail for the wrong reason.
    if (error.error != QJsonParseError::NoError)
        qFatal("bad JSON in the table: %s", text);
    return document.object();
}
} // namespace

// These tests need no daemon and no waiting: Merge and Holds are called directly with JSON values,
// and their results are compared at once.
class TestConfigurationMerge : public QObject {
    Q_OBJECT
private slots:
    // Base is the configuration both sides started from, mine is base with our edits, and theirs
    // is what the daemon holds now. An edit of ours is a difference between base and mine;
    // expected is theirs with those edits applied. Folders are matched by "id" and devices by
    // "deviceID", not by position.
    void mergesOwnEditsOntoTheirs_data()
    {
        QTest::addColumn<QJsonObject>("base");
        QTest::addColumn<QJsonObject>("mine");
        QTest::addColumn<QJsonObject>("theirs");
        QTest::addColumn<QJsonObject>("expected");
        // The changes not made because another client removed what they changed.
        QTest::addColumn<QStringList>("told");

        // Folder b is still in mine, but unchanged since base, so it is no edit of ours and their
        // removal stands. Only x, 1 to 2, is carried over, and there is nothing to tell.
        QTest::newRow("removed by them, we changed something else")
            << Json(R"({"folders":[{"id":"a"},{"id":"b"}],"options":{"x":1}})")
            << Json(R"({"folders":[{"id":"a"},{"id":"b"}],"options":{"x":2}})")
            << Json(R"({"folders":[{"id":"a"}],"options":{"x":1}})")
            << Json(R"({"folders":[{"id":"a"}],"options":{"x":2}})") << QStringList();
        // Pausing b is an edit of something that is gone. It does not bring the folder back and is
        // reported, while the edit of x still goes through.
        QTest::newRow("changed by us, removed by them: it stays removed")
            << Json(R"({"folders":[{"id":"a"},{"id":"b","label":"Bee","paused":false}],"options":{"x":1}})")
            << Json(R"({"folders":[{"id":"a"},{"id":"b","label":"Bee","paused":true}],"options":{"x":2}})")
            << Json(R"({"folders":[{"id":"a"}],"options":{"x":1}})")
            << Json(R"({"folders":[{"id":"a"}],"options":{"x":2}})") << QStringList{"folder:b:Bee"};
        // The report uses the name from base, "Bee", not the new name that was never taken over.
        QTest::newRow("device renamed by us, removed by them: it stays removed")
            << Json(R"({"devices":[{"deviceID":"S"},{"deviceID":"B","name":"Bee"}]})")
            << Json(R"({"devices":[{"deviceID":"S"},{"deviceID":"B","name":"Bee renamed"}]})")
            << Json(R"({"devices":[{"deviceID":"S"}]})")
            << Json(R"({"devices":[{"deviceID":"S"}]})") << QStringList{"device:B:Bee"};
        // Adding the share would leave folder a pointing at a device the daemon no longer lists.
        // The report names the removed device, not the folder.
        QTest::newRow("shared by us with a device they removed: the share goes")
            << Json(R"({"folders":[{"id":"a","devices":[{"deviceID":"S"}]}],"devices":[{"deviceID":"S"},{"deviceID":"B","name":"Bee"}]})")
            << Json(R"({"folders":[{"id":"a","devices":[{"deviceID":"S"},{"deviceID":"B"}]}],)"
                    R"("devices":[{"deviceID":"S"},{"deviceID":"B","name":"Bee"}]})")
            << Json(R"({"folders":[{"id":"a","devices":[{"deviceID":"S"}]}],"devices":[{"deviceID":"S"}]})")
            << Json(R"({"folders":[{"id":"a","devices":[{"deviceID":"S"}]}],"devices":[{"deviceID":"S"}]})")
            << QStringList{"device:B:Bee"};
        // The share spells the ID "b" and the device list "B", and both count as the same device.
        // The lost rename and the lost share come out as one entry, with the list's spelling and
        // the name from base.
        QTest::newRow("renamed and shared by us, removed by them: told once")
            << Json(R"({"folders":[{"id":"a","devices":[]}],"devices":[{"deviceID":"B","name":"Bee"}]})")
            << Json(R"({"folders":[{"id":"a","devices":[{"deviceID":"b"}]}],"devices":[{"deviceID":"B","name":"Bee 2"}]})")
            << Json(R"({"folders":[{"id":"a","devices":[]}],"devices":[]})")
            << Json(R"({"folders":[{"id":"a","devices":[]}],"devices":[]})") << QStringList{"device:B:Bee"};
        // No list has a name for Z, so the ID takes the place of the name in the report.
        QTest::newRow("shared by us with a device no list names: the share goes")
            << Json(R"({"folders":[{"id":"a","devices":[]}],"devices":[{"deviceID":"S"}]})")
            << Json(R"({"folders":[{"id":"a","devices":[{"deviceID":"Z"}]}],"devices":[{"deviceID":"S"}]})")
            << Json(R"({"folders":[{"id":"a","devices":[]}],"devices":[{"deviceID":"S"}]})")
            << Json(R"({"folders":[{"id":"a","devices":[]}],"devices":[{"deviceID":"S"}]})") << QStringList{"device:Z:Z"};
        // Our removal of B is carried out, and the share they added would then point at nothing,
        // so it goes as well. Our own change was made in full, so nothing is told.
        QTest::newRow("removed by us, shared with by them: the share goes with it")
            << Json(R"({"folders":[{"id":"a","devices":[]}],"devices":[{"deviceID":"S"},{"deviceID":"B"}]})")
            << Json(R"({"folders":[{"id":"a","devices":[]}],"devices":[{"deviceID":"S"}]})")
            << Json(R"({"folders":[{"id":"a","devices":[{"deviceID":"B"}]}],"devices":[{"deviceID":"S"},{"deviceID":"B"}]})")
            << Json(R"({"folders":[{"id":"a","devices":[]}],"devices":[{"deviceID":"S"}]})") << QStringList();
        // Unlike the share with Z above, this one is in base and theirs already. The merge drops
        // dangling shares that come from an edit, not those the daemon itself keeps.
        QTest::newRow("the daemon's own share with a device it does not list stays")
            << Json(R"({"folders":[{"id":"a","devices":[{"deviceID":"X"}]}],"devices":[{"deviceID":"S"}],"options":{"x":1}})")
            << Json(R"({"folders":[{"id":"a","devices":[{"deviceID":"X"}]}],"devices":[{"deviceID":"S"}],"options":{"x":2}})")
            << Json(R"({"folders":[{"id":"a","devices":[{"deviceID":"X"}]}],"devices":[{"deviceID":"S"}],"options":{"x":1}})")
            << Json(R"({"folders":[{"id":"a","devices":[{"deviceID":"X"}]}],"devices":[{"deviceID":"S"}],"options":{"x":2}})")
            << QStringList();
        // B is still a listed device; just its share is gone. Our change to introducedBy is
        // dropped without a report, since no folder or device was removed.
        QTest::newRow("a share changed by us, unshared by them: it stays unshared")
            << Json(R"({"folders":[{"id":"a","devices":[{"deviceID":"S"},{"deviceID":"B","introducedBy":""}]}],)"
                    R"("devices":[{"deviceID":"S"},{"deviceID":"B"}]})")
            << Json(R"({"folders":[{"id":"a","devices":[{"deviceID":"S"},{"deviceID":"B","introducedBy":"S"}]}],)"
                    R"("devices":[{"deviceID":"S"},{"deviceID":"B"}]})")
            << Json(R"({"folders":[{"id":"a","devices":[{"deviceID":"S"}]}],"devices":[{"deviceID":"S"},{"deviceID":"B"}]})")
            << Json(R"({"folders":[{"id":"a","devices":[{"deviceID":"S"}]}],"devices":[{"deviceID":"S"},{"deviceID":"B"}]})")
            << QStringList();
        // A folder in base but missing from mine is a removal by us. It takes out b alone and
        // leaves their new label on a.
        QTest::newRow("removed by us, another one changed by them")
            << Json(R"({"folders":[{"id":"a","label":"A"},{"id":"b"}]})")
            << Json(R"({"folders":[{"id":"a","label":"A"}]})")
            << Json(R"({"folders":[{"id":"a","label":"A2"},{"id":"b"}]})")
            << Json(R"({"folders":[{"id":"a","label":"A2"}]})") << QStringList();
        // Together with the rows where they removed and we changed, this shows that a removal
        // beats a change whichever side made it.
        QTest::newRow("removed by us, changed by them: the removal wins")
            << Json(R"({"devices":[{"deviceID":"S"},{"deviceID":"B","name":"B"}]})")
            << Json(R"({"devices":[{"deviceID":"S"}]})")
            << Json(R"({"devices":[{"deviceID":"S"},{"deviceID":"B","name":"B2"}]})")
            << Json(R"({"devices":[{"deviceID":"S"}]})") << QStringList();
        // An entry present on all sides is merged member by member: label comes from theirs and
        // paused from mine.
        QTest::newRow("one entry changed on both sides, other members")
            << Json(R"({"folders":[{"id":"a","label":"A","paused":false}]})")
            << Json(R"({"folders":[{"id":"a","label":"A","paused":true}]})")
            << Json(R"({"folders":[{"id":"a","label":"A2","paused":false}]})")
            << Json(R"({"folders":[{"id":"a","label":"A2","paused":true}]})") << QStringList();
        // Theme went from "a" to two different values, and ours is kept. User was changed by them
        // alone, from "u" to "v", so theirs is kept.
        QTest::newRow("one member changed on both sides: ours wins")
            << Json(R"({"gui":{"theme":"a","user":"u"}})")
            << Json(R"({"gui":{"theme":"mine","user":"u"}})")
            << Json(R"({"gui":{"theme":"theirs","user":"v"}})")
            << Json(R"({"gui":{"theme":"mine","user":"v"}})") << QStringList();
        // We dropped y and added z while they added w. The result keeps their order without y,
        // then appends our addition: x, w, z. In listenAddresses "default" goes because they
        // removed it and we had not touched it.
        QTest::newRow("lists of texts merge by member")
            << Json(R"({"ignoredDevices":["x","y"],"options":{"listenAddresses":["default"]}})")
            << Json(R"({"ignoredDevices":["x","z"],"options":{"listenAddresses":["default","relay-1"]}})")
            << Json(R"({"ignoredDevices":["x","y","w"],"options":{"listenAddresses":[]}})")
            << Json(R"({"ignoredDevices":["x","w","z"],"options":{"listenAddresses":["relay-1"]}})") << QStringList();
        // The same rules hold one level down. B keeps the introducedBy they set, their D stays,
        // and our C is appended after it.
        QTest::newRow("folder shares nested in a folder, by device ID")
            << Json(R"({"folders":[{"id":"a","devices":[{"deviceID":"B","introducedBy":""}]}]})")
            << Json(R"({"folders":[{"id":"a","devices":[{"deviceID":"B","introducedBy":""},{"deviceID":"C","introducedBy":""}]}]})")
            << Json(R"({"folders":[{"id":"a","devices":[{"deviceID":"B","introducedBy":"I"},{"deviceID":"D","introducedBy":""}]}]})")
            << Json(R"({"folders":[{"id":"a","devices":[{"deviceID":"B","introducedBy":"I"},{"deviceID":"D","introducedBy":""},)"
                    R"({"deviceID":"C","introducedBy":""}]}]})") << QStringList();
        // Base has no folder n, so both sides added it. The labels differ and ours is taken;
        // paused is in theirs alone and is kept.
        QTest::newRow("added on both sides under one ID: ours wins where they differ")
            << Json(R"({"folders":[]})")
            << Json(R"({"folders":[{"id":"n","label":"mine","path":"/p"}]})")
            << Json(R"({"folders":[{"id":"n","label":"theirs","path":"/p","paused":true}]})")
            << Json(R"({"folders":[{"id":"n","label":"mine","path":"/p","paused":true}]})") << QStringList();
        // Of our two entries "A mine" counts, and of theirs "A", so the label becomes "A mine" and
        // the repeated entries drop out of the merged list.
        QTest::newRow("duplicate IDs: the first entry counts")
            << Json(R"({"folders":[{"id":"a","label":"A"}]})")
            << Json(R"({"folders":[{"id":"a","label":"A mine"},{"id":"a","label":"A again"}]})")
            << Json(R"({"folders":[{"id":"a","label":"A"},{"id":"a","label":"A dup"}]})")
            << Json(R"({"folders":[{"id":"a","label":"A mine"}]})") << QStringList();
        // The entries without an ID are matched with each other as one entry. We left "x" alone
        // and they changed it to "y", so "y" stands, and our new folder n follows it.
        QTest::newRow("entries without an ID count as one")
            << Json(R"({"folders":[{"label":"x"}]})")
            << Json(R"({"folders":[{"label":"x"},{"id":"n"}]})")
            << Json(R"({"folders":[{"label":"y"}]})")
            << Json(R"({"folders":[{"label":"y"},{"id":"n"}]})") << QStringList();
        // Objects without IDs follow the same pattern by member name: our new c is added, and b,
        // which we did not change, stays removed.
        QTest::newRow("a member only we added, one only they removed")
            << Json(R"({"options":{"a":1,"b":2}})")
            << Json(R"({"options":{"a":1,"b":2,"c":3}})")
            << Json(R"({"options":{"a":1}})")
            << Json(R"({"options":{"a":1,"c":3}})") << QStringList();
    }
    // Each row is merged twice, first with our edits and then with base in place of mine. The
    // second merge must return theirs untouched: in the row with duplicate IDs it keeps both
    // entries, although the first merge reduces them to one.
    void mergesOwnEditsOntoTheirs()
    {
        QFETCH(QJsonObject, base);
        QFETCH(QJsonObject, mine);
        QFETCH(QJsonObject, theirs);
        QFETCH(QJsonObject, expected);
        QFETCH(QStringList, told);
        QList<ConfigurationMerge::Removed> removed;
        const QJsonObject merged = ConfigurationMerge::Merge(base, mine, theirs, &removed);
        // QVERIFY2 is used so that a failing row prints the whole merged configuration as compact
        // JSON.
        QVERIFY2(merged == expected, QJsonDocument(merged).toJson(QJsonDocument::Compact).constData());
        QCOMPARE(Told(removed), told);
        // Nothing of ours changed: theirs stands as it is, and nothing is told.
        QCOMPARE(ConfigurationMerge::Merge(base, base, theirs, &removed), theirs);
        // The second merge was given the list already filled by the first. It has to come back
        // unchanged, so Merge may neither add to it here nor empty it.
        QCOMPARE(Told(removed), told);
    }

    // Whether the daemon holds a post whose answer was lost, judged from what it holds now.
    void holdsAPostedChange_data()
    {
        // The change to look for is the difference between base and posted. Theirs may differ from
        // both in other places, because other clients can change the configuration in the
        // meantime.
        QTest::addColumn<QJsonObject>("base");
        QTest::addColumn<QJsonObject>("posted");
        QTest::addColumn<QJsonObject>("theirs");
        QTest::addColumn<bool>("holds");

        // The two differ in the pause of folder a alone, so whatever a row's third configuration
        // says about b must not affect the result.
        const QJsonObject unpaused = Json(R"({"folders":[{"id":"a","paused":false},{"id":"b","paused":false}]})");
        const QJsonObject paused = Json(R"({"folders":[{"id":"a","paused":true},{"id":"b","paused":false}]})");
        QTest::newRow("a pause the daemon holds") << unpaused << paused << paused << true;
        QTest::newRow("a pause the daemon lacks") << unpaused << paused << unpaused << false;
        // Folder b was paused by someone else. Comparing theirs with the whole post would find a
        // difference here and wrongly answer false.
        QTest::newRow("held, and another folder changed by others")
            << unpaused << paused << Json(R"({"folders":[{"id":"a","paused":true},{"id":"b","paused":true}]})") << true;
        // Theirs differs from base, but not where the post changed it: a is still unpaused. A
        // configuration that merely changed is no proof that the post arrived.
        QTest::newRow("lacking, another folder changed by others")
            << unpaused << paused << Json(R"({"folders":[{"id":"a","paused":false},{"id":"b","paused":true}]})") << false;
        // The daemon added rescanIntervalS, which the post did not contain. The posted members are
        // all there with their values, and that is enough.
        QTest::newRow("a new folder the daemon filled in")
            << Json(R"({"folders":[{"id":"a"}]})") << Json(R"({"folders":[{"id":"a"},{"id":"n","label":"N"}]})")
            << Json(R"({"folders":[{"id":"a"},{"id":"n","label":"N","rescanIntervalS":3600}]})") << true;
        QTest::newRow("a new folder the daemon lacks")
            << Json(R"({"folders":[{"id":"a"}]})") << Json(R"({"folders":[{"id":"a"},{"id":"n"}]})")
            << Json(R"({"folders":[{"id":"a"}]})") << false;
        // A removal is looked for as well: B was left out of the post, so finding it still listed
        // means the post is not held.
        QTest::newRow("a removed device still there")
            << Json(R"({"devices":[{"deviceID":"S"},{"deviceID":"B"}]})") << Json(R"({"devices":[{"deviceID":"S"}]})")
            << Json(R"({"devices":[{"deviceID":"S"},{"deviceID":"B"}]})") << false;
        QTest::newRow("a removed device gone") << Json(R"({"devices":[{"deviceID":"S"},{"deviceID":"B"}]})")
                                               << Json(R"({"devices":[{"deviceID":"S"}]})")
                                               << Json(R"({"devices":[{"deviceID":"S"}]})") << true;
        // The value is neither the old "a" nor the posted "mine". It has moved on from base, so
        // the post counts as held and not as lost.
        QTest::newRow("a value others set to a third one") << Json(R"({"gui":{"theme":"a"}})")
                                                          << Json(R"({"gui":{"theme":"mine"}})")
                                                          << Json(R"({"gui":{"theme":"theirs"}})") << true;
        QTest::newRow("an ignored ID added, not there")
            << Json(R"({"ignoredDevices":["x"]})") << Json(R"({"ignoredDevices":["x","y"]})")
            << Json(R"({"ignoredDevices":["x"]})") << false;
        // Lists of texts are compared by what they contain: "y" is found although it now stands
        // before "x".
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
        // The order of the arguments matters: the first two define the change, and the third is
        // searched for it.
        QCOMPARE(ConfigurationMerge::Holds(base, posted, theirs), holds);
        // A post that changed nothing is held by any configuration.
        QVERIFY(ConfigurationMerge::Holds(base, base, theirs));
    }
};

// Plain JSON values need no window system, so this program runs with a core application and no
// display.
QTEST_GUILESS_MAIN(TestConfigurationMerge)
#include "tst_configurationmerge.moc"
