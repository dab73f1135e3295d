#include "provisioning/PartnerSetup.h"

#include "app/App.h"
#include "common/ConnectionSettings.h"
#include "common/IOException.h"
#include "common/ResourceFolder.h"
#include "common/Validators.h"
#include "config/client/Configuration.h"
#include "config/records/Device.h"
#include "config/records/Folder.h"
#include "daemonclient/SystemController.h"
#include "platform/PrivateFiles.h"
#include "platform/SpecialFolders.h"
#include "provisioning/DaemonConfigFile.h"
#include "provisioning/DaemonInstaller.h"
#include "provisioning/FileSteps.h"

#include <QDir>
#include <QJsonObject>
#include <QThread>

namespace tavrin {

namespace {

PartnerSetup::FolderSink& folderSink()
{
    static PartnerSetup::FolderSink sink;
    return sink;
}

PartnerSetup::RestartRequester& restartOverride()
{
    static PartnerSetup::RestartRequester requester;
    return requester;
}

// A daemon started moments ago may not have written config.xml yet: 30 looks, 0.1 s apart.
int gWaitAttempts = 30;
int gWaitIntervalMs = 100;

// The port reading waits this long after this process first loaded the daemon's agent.
constexpr qint64 kFirstStartWaitMs = 30000;

bool waitForFile(const QString& path)
{
    for (int attempt = 1; attempt <= gWaitAttempts; ++attempt) {
        if (FileSteps::Exists(path))
            return true;
        if (attempt < gWaitAttempts)
            QThread::msleep(static_cast<unsigned long>(gWaitIntervalMs));
    }
    // On its first start the daemon makes its keys before it writes config.xml: a daemon this
    // process has just started gets as long as the port reading gives it.
    while (mDaemonAgentLoaded.isValid() && mDaemonAgentLoaded.elapsed() < kFirstStartWaitMs) {
        if (FileSteps::Exists(path))
            return true;
        QThread::msleep(100);
    }
    return FileSteps::Exists(path);
}

QString regFolderIdPath()
{
    return QDir(DaemonInstaller::SupportFolderPath()).filePath(QStringLiteral("regfolderid"));
}

} // namespace

void PartnerSetup::GlintWerkDeviceSetup()
{
    try {
        QString partnerId;
        try {
            partnerId = QString::fromUtf8(FileSteps::ReadAll(ResourceFolder::FilePath(QStringLiteral("gwdevid"))));
        } catch (const RuntimeException&) {
            // No partner ID: nothing of the partner is written below.
        }
        // A line end or blank around the ID is no part of it; an ID the daemon would refuse must
        // never reach config.xml, where it would keep the daemon from starting.
        partnerId = partnerId.trimmed();
        if (!partnerId.isEmpty() && !HasValidDeviceIdChecks(partnerId)) {
            App::tracelog(QStringLiteral("The partner device ID in gwdevid is not a valid device ID; no partner device is set up."));
            partnerId.clear();
        }
        App::GlintWerkDeviceID = partnerId;
        if (partnerId.isEmpty())
            App::initialDevice.reset();
        else
            App::initialDevice = std::make_shared<Device>(partnerId, QStringLiteral("GlintWerk"));

        const QString path = DaemonConfigFile::Locate();
        if (!waitForFile(path))
            return;
        XmlDocument document = DaemonConfigFile::Read(path);
        const DaemonConfigFile::ScanResult scan =
            DaemonConfigFile::Scan(document, partnerId, App::emailAddress, true);
        if (scan.deliveryFolderFound) {
            App::GlintWerkFolderExists = true;
            return;
        }
        bool changed = scan.namesChanged;
        if (!scan.partnerPresent && !partnerId.isEmpty()) {
            App::tracelog(QStringLiteral("Adding GlentWerk device."));
            DaemonConfigFile::InsertPartnerDevice(document, partnerId);
            changed = true;
        }
        if (changed)
            DaemonConfigFile::WriteBack(document, path, QStringLiteral("Saving new config.xml to add GlintWerk device"));
    } catch (...) {
        // This step never stops the start-up; the next start tries again.
    }
}

void PartnerSetup::GlintWerkSetup()
{
    const QString path = DaemonConfigFile::Locate();
    if (!FileSteps::Exists(path))
        return;
    XmlDocument document = DaemonConfigFile::Read(path);
    const DaemonConfigFile::ScanResult scan =
        DaemonConfigFile::Scan(document, App::GlintWerkDeviceID, App::emailAddress, true);
    if (scan.deliveryFolderFound) {
        App::GlintWerkFolderExists = true;
        App::tracelog(QStringLiteral("GlintWerk folder exists. Initial setup already done."));
        return;
    }
    if (!scan.namesChanged)
        return;
    if (!DaemonConfigFile::WriteBack(document, path, QStringLiteral("Saving new config.xml")))
        return;
    App::tracelog(QStringLiteral("Restarting tavrind to load new config.xml"));
    RequestRestart();
}

QString PartnerSetup::AcceptFolder(bool userChoseFolder, const QString& chosenFolderPath, const QString& folderName)
{
    if (App::emailAddress.isEmpty())
        return QStringLiteral("The delivery folder is labelled with your e-mail address, which is not known because "
                              "you are not signed in. Please sign in and set up the folder at the next start.");

    QString folderId;
    const QString idFile = regFolderIdPath();
    if (FileSteps::Exists(idFile)) {
        try {
            folderId = QString::fromUtf8(FileSteps::ReadAll(idFile)).trimmed();
        } catch (const IOException& error) {
            App::tracelog(QStringLiteral("Could not read regfolderid: ") + error.Message());
            return QStringLiteral("The delivery folder's ID could not be read from %1: %2").arg(idFile, error.Message());
        }
    }
    if (folderId.isEmpty()) {
        // The ID ends with this device's ID: without it the ID would be kept for good half made.
        if (mMyID.isEmpty())
            return QStringLiteral("This device's ID is not known yet. Please wait a moment until the daemon has "
                                  "answered, then click OK again.");
        folderId = GenerateFolderID();
        try {
            FileSteps::MakeFolder(DaemonInstaller::SupportFolderPath());
            platform::PrivateFiles::Restrict(DaemonInstaller::SupportFolderPath());
            FileSteps::WriteAll(idFile, folderId.toUtf8(), platform::PrivateFiles::kFileMode);
        } catch (const IOException& error) {
            App::tracelog(QStringLiteral("Could not write regfolderid: ") + error.Message());
            return QStringLiteral("The delivery folder's ID could not be saved to %1: %2").arg(idFile, error.Message());
        }
    }

    QString path = chosenFolderPath;
    if (!userChoseFolder) {
        path = DefaultFolderPath(folderName);
        try {
            FileSteps::MakeFolder(path);
        } catch (const IOException& error) {
            // The daemon makes the folder itself when it starts sharing it.
            App::tracelog(QStringLiteral("Could not create ") + path + QStringLiteral(": ") + error.Message());
        }
    }

    if (!AddFolderToConfigXML(folderId, App::emailAddress, path))
        return QStringLiteral("The delivery folder could not be saved in the daemon's configuration. "
                              "Please try again.");
    return QString();
}

bool PartnerSetup::AddFolderToConfigXML(const QString& folderId, const QString& label, const QString& path)
{
    const QString file = DaemonConfigFile::Locate();
    if (!FileSteps::Exists(file))
        return true;
    XmlDocument document = DaemonConfigFile::Read(file);
    const DaemonConfigFile::ScanResult scan = DaemonConfigFile::Scan(document, App::GlintWerkDeviceID, label, false);
    if (scan.deliveryFolderFound) {
        App::GlintWerkFolderExists = true;
        App::tracelog(QStringLiteral("GlintWerk folder exists. Initial setup already done."));
        return true;
    }
    const QString ownDeviceId = DaemonConfigFile::OwnDeviceId(scan);
    DaemonConfigFile::InsertDeliveryFolder(document, folderId, label, path, App::GlintWerkDeviceID, ownDeviceId);
    if (!DaemonConfigFile::WriteBack(document, file, QStringLiteral("Saving new GlintWerk folder to config.xml")))
        return false;

    auto folder = std::make_shared<Folder>(QJsonObject{{QStringLiteral("id"), folderId},
                                                       {QStringLiteral("label"), label},
                                                       {QStringLiteral("path"), path}});
    if (!ownDeviceId.isEmpty())
        folder->AddDevice(ownDeviceId, QString());
    if (!App::GlintWerkDeviceID.isEmpty())
        folder->AddDevice(App::GlintWerkDeviceID, QString());
    if (folderSink())
        folderSink()(folder);
    else if (App::config)
        App::config->AddNewFolderSilent(folder);
    return true;
}

QString PartnerSetup::DefaultFolderPath(const QString& folderName)
{
    return QDir::toNativeSeparators(QDir(platform::SpecialFolders::Desktop()).filePath(folderName));
}

void PartnerSetup::RequestRestart()
{
    if (restartOverride()) {
        restartOverride()();
        return;
    }
    SystemController::GetInstance()->RequestRestart();
}

void PartnerSetup::SetFolderSink(FolderSink sink)
{
    folderSink() = std::move(sink);
}

void PartnerSetup::SetRestartRequesterForTests(RestartRequester requester)
{
    restartOverride() = std::move(requester);
}

void PartnerSetup::SetConfigWaitForTests(int attempts, int intervalMs)
{
    gWaitAttempts = attempts;
    gWaitIntervalMs = intervalMs;
}

} // namespace tavrin
