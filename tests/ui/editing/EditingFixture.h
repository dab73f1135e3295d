#pragma once

// Shared by the folder and device window tests: valid device IDs, a configuration served by the
// stand-in daemon and fetched by the real client, folders on disk, and small drivers of the
// windows' controls.

#include "config/client/ConfigClientFixture.h"
#include "support/DaemonClientTestEnv.h"
#include "support/ScriptedAnswerer.h"

#include "app/ApplicationHooks.h"
#include "common/Validators.h"
#include "platform/FolderIcon.h"
#include "ui/activity/ActivityHooks.h"
#include "ui/main/MainWindowHooks.h"
#include "ui/widgets/ListView.h"
#include "widgetkit/OKCancelButton.h"

#include <QDir>
#include <QPushButton>
#include <QtTest>

// A canonical device ID with valid check characters, made from a seed letter (A-Z).
inline QString ValidDeviceID(char seed)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QString plain;
    for (int block = 0; block < 4; ++block) {
        QString data;
        for (int i = 0; i < 13; ++i)
            data += QLatin1Char(alphabet[(seed - 'A' + block * 5 + i * 3) % 32]);
        plain += data + tavrin::DeviceIDCheckCharacter(data);
    }
    // In the one form the daemon keeps.
    return tavrin::CanonicalDeviceID(plain);
}

// The folder entry of a configured folder, with the keys the windows read.
inline QJsonObject ConfiguredFolder(const QString& id, const QString& path, const QStringList& deviceIDs = {})
{
    QJsonObject entry = FolderEntry(id, path, deviceIDs);
    entry.insert("type", "sendreceive");
    return entry;
}

// The posted folder of that ID in a configuration body.
inline QJsonObject PostedFolder(const QJsonObject& body, const QString& id)
{
    for (const QJsonValue& folder : body.value("folders").toArray()) {
        if (folder.toObject().value("id").toString() == id)
            return folder.toObject();
    }
    return {};
}

inline QJsonObject PostedDevice(const QJsonObject& body, const QString& id)
{
    for (const QJsonValue& device : body.value("devices").toArray()) {
        if (device.toObject().value("deviceID").toString() == id)
            return device.toObject();
    }
    return {};
}

// Clicks the check box of a row of a check-box list as the user does.
inline void ClickCheckBox(tavrin::ListView* list, int row)
{
    const QPoint centre = list->visualRect(list->model()->index(row, 0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
}

// The row whose column 1 shows the text; -1 for none.
inline int RowShowing(tavrin::ListView* list, const QString& text)
{
    for (int row = 0; row < list->RowCount(); ++row) {
        if (list->CellTextAt(row, 1) == text)
            return row;
    }
    return -1;
}

// A scripted answer for the window a way in shows modally: the handler drives it like a user.
template <class Window>
ScriptedAnswerer::DialogAnswer Driving(const std::function<void(Window&)>& handler)
{
    return [handler](QDialog& dialog) {
        auto* window = qobject_cast<Window*>(&dialog);
        QVERIFY2(window, "the expected window was not shown");
        handler(*window);
    };
}

inline void ClickAction(tavrin::OKCancelButton* bar)
{
    bar->ActionButton()->click();
}

// A stand-in daemon serving a configuration, the configuration client fetched from it and
// registered in App::config, and a temporary home with folders made on request.
class EditingEnv {
public:
    EditingEnv() { tavrin::platform::FolderIcon::SetRecorderForTests(&iconCalls); }
    ~EditingEnv()
    {
        tavrin::platform::FolderIcon::SetRecorderForTests(nullptr);
        DaemonClientTestEnv::ResetAll();
    }

    // The ways in as the application's start-up installs them, and nothing left from a test.
    static void InstallHooks()
    {
        tavrin::ActivityHooks::ResetForTests();
        tavrin::MainWindowHooks::ResetForTests();
        tavrin::InstallApplicationHooks();
    }

    bool start()
    {
        if (!fixture.start())
            return false;
        App::initLogging();
        return true;
    }

    // Serves the configuration (this device, the given folders and other devices) and fetches
    // it; this device's ID becomes the stand-in's.
    bool load(const QJsonArray& folders, const QJsonArray& otherDevices = {})
    {
        tavrin::mMyID = fixture.daemon.myID();
        App::config = fixture.config();
        fixture.answerInSync(true, 100);
        return fixture.load(fixture.daemonConfig(folders, otherDevices));
    }

    // A folder in the temporary home, made when missing.
    QString folder(const QString& relative)
    {
        const QString path = QDir(fixture.home.path()).filePath(relative);
        QDir().mkpath(path);
        return QDir::cleanPath(path);
    }

    QList<QJsonObject> posts() { return fixture.posts(); }
    // No configuration request is outstanding or waiting, and the daemon received no post: a
    // post is sent at once when asked for, so this holds right after an action that sent none.
    bool nothingPosted()
    {
        return fixture.config()->state == 0 && !fixture.config()->PostPending() && posts().isEmpty();
    }
    // Waits until the one post the action made was answered and followed by the refetch, so a
    // second post would have been sent by then.
    bool settledAfterPost()
    {
        return QTest::qWaitFor(
            [&] {
                bool posted = false;
                for (const auto& request : fixture.daemon.requests("/rest/system/config")) {
                    if (request.method == "POST")
                        posted = true;
                    else if (posted && request.method == "GET")
                        return fixture.config()->state == 0;
                }
                return false;
            },
            5000);
    }

    ConfigClientFixture fixture;
    QList<tavrin::platform::FolderIcon::Call> iconCalls;
};
