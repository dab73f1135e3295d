#include "provisioning/PartnerSetup.h"

#include "base/App.h"
#include "common/ConnectionSettings.h"
#include "common/FolderPathIdentity.h"
#include "common/IOException.h"
#include "platform/OutsideText.h"
#include "platform/ResourceFolder.h"
#include "common/Validators.h"
#include "common/XmlLongValues.h"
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
#include <QFileInfo>
#include <QJsonObject>

#include <algorithm>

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

QString regFolderIDPath()
{
    return QDir(DaemonInstaller::SupportFolderPath()).filePath(QStringLiteral("regfolderid"));
}

} // namespace

void PartnerSetup::AddPartnerDevice()
{
    try {
        QString partnerID;
        try {
            partnerID = QString::fromUtf8(FileSteps::ReadAll(ResourceFolder::FilePath(QStringLiteral("gwdevid"))));
        } catch (const RuntimeException&) {
            // No partner ID: nothing of the partner is written below.
        }
        // A line end or blank around the ID is no part of it; an ID the daemon would refuse must
        // never reach config.xml, where it would keep the daemon from starting.
        partnerID = partnerID.trimmed();
        if (!partnerID.isEmpty() && !HasValidDeviceIDChecks(partnerID)) {
            App::tracelog(QStringLiteral("The partner device ID in gwdevid is not a valid device ID; no partner device is set up."));
            partnerID.clear();
        }
        // Written and compared only as the daemon keeps it.
        if (!partnerID.isEmpty())
            partnerID = CanonicalDeviceID(partnerID);
        App::PartnerDeviceID = partnerID;
        if (partnerID.isEmpty())
            App::initialDevice.reset();
        else
            App::initialDevice = std::make_shared<Device>(partnerID, QStringLiteral("GlintWerk"));

        // Start-up has waited for the daemon's config.xml (without blocking) before this step.
        const QString path = DaemonConfigFile::Locate();
        if (!FileSteps::Exists(path))
            return;
        const QByteArray text = FileSteps::ReadAll(path);
        // Before the sign-in no e-mail address is known, and all this step can do is add the
        // partner's device: a file that holds it is looked through once, not made into a tree,
        // and without its long values (a label of megabytes), none of which is a device ID.
        if (App::emailAddress.isEmpty()
            && (partnerID.isEmpty()
                || DaemonConfigFile::HoldsEntry(XmlLongValues::Emptied(text), QStringLiteral("device"), QStringLiteral("id"),
                                                [&partnerID](const QString& id) { return SameDeviceID(id, partnerID); }, false)))
            return;
        XmlDocument document = XmlDocument::Parse(text);
        const DaemonConfigFile::ScanResult scan =
            DaemonConfigFile::Scan(document, partnerID, App::emailAddress, true);
        if (scan.deliveryFolderFound) {
            App::PartnerFolderExists = true;
            return;
        }
        bool changed = scan.namesChanged;
        if (!scan.partnerPresent && !partnerID.isEmpty()) {
            App::tracelog(QStringLiteral("Adding GlentWerk device."));
            DaemonConfigFile::InsertPartnerDevice(document, partnerID);
            changed = true;
        }
        if (changed)
            DaemonConfigFile::WriteBack(document, path, QStringLiteral("Saving new config.xml to add GlintWerk device"));
    } catch (...) {
        // This step never stops the start-up; the next start tries again.
    }
}

void PartnerSetup::FinishAfterSignIn()
{
    const QString path = DaemonConfigFile::Locate();
    if (!FileSteps::Exists(path))
        return;
    // The user is shown what fails here: name the file.
    auto named = [&path](const RuntimeException& error) {
        return RuntimeException(QStringLiteral("The daemon's configuration file %1 cannot be read: %2")
                                    .arg(OutsideText::Visible(QDir::toNativeSeparators(path)), error.Message()),
                                error.ErrorNumber(), error.Reason());
    };
    QByteArray text;
    try {
        text = FileSteps::ReadAll(path);
    } catch (const RuntimeException& error) {
        throw named(error);
    }
    auto deliveryFolderFound = [] {
        App::PartnerFolderExists = true;
        App::tracelog(QStringLiteral("GlintWerk folder exists. Initial setup already done."));
    };
    // The delivery folder stops the scan whatever stands before it: a well-formed file that holds it
    // is looked through, not made into a tree.
    // A label of more bytes than XmlLongValues leaves is at least a sixth as many characters
    // (an entity of six bytes is one): an address shorter than that is not one, and the look
    // goes without them.
    const QString email = App::emailAddress;
    const bool longLabelsDiffer = email.size() < XmlLongValues::kLongBytes / 6;
    if (!email.isEmpty()
        && DaemonConfigFile::HoldsEntry(longLabelsDiffer ? XmlLongValues::Emptied(text) : text, QStringLiteral("folder"), QStringLiteral("label"), [&email](const QString& label) {
               return label.compare(email, Qt::CaseInsensitive) == 0;
           }, true)) {
        deliveryFolderFound();
        return;
    }
    XmlDocument document = [&] {
        try {
            return XmlDocument::Parse(text);
        } catch (const RuntimeException& error) {
            throw named(error);
        }
    }();
    const DaemonConfigFile::ScanResult scan =
        DaemonConfigFile::Scan(document, App::PartnerDeviceID, App::emailAddress, true);
    if (scan.deliveryFolderFound) {
        deliveryFolderFound();
        return;
    }
    if (App::emailAddress.isEmpty() && scan.folderSharedWithPartner) {
        // No address (the sign-in did not happen) tells whose delivery folder it is, but one is
        // there: offering another would make a second folder for GlintWerk. The label is checked
        // again at the next start that signs in.
        App::PartnerFolderExists = true;
        App::tracelog(QStringLiteral("No e-mail address is known, and a folder in config.xml is shared with GlintWerk: "
                                     "no set-up is offered."));
        return;
    }
    if (!scan.namesChanged)
        return;
    if (!DaemonConfigFile::WriteBack(document, path, QStringLiteral("Saving new config.xml")))
        return;
    App::tracelog(QStringLiteral("Restarting tavrind to load new config.xml"));
    RequestRestart();
}

QString PartnerSetup::AcceptFolder(bool userChoseFolder, const QString& chosenFolderPath, const QString& folderName,
                                   bool* chooseAnother)
{
    if (chooseAnother)
        *chooseAnother = false;
    if (App::emailAddress.isEmpty())
        return QStringLiteral("The delivery folder is labelled with your e-mail address, which is not known because "
                              "you are not signed in. Please sign in and set up the folder at the next start.");

    QString folderID;
    const QString idFile = regFolderIDPath();
    if (FileSteps::Exists(idFile)) {
        try {
            folderID = QString::fromUtf8(FileSteps::ReadAll(idFile)).trimmed();
        } catch (const IOException& error) {
            App::tracelog(QStringLiteral("Could not read regfolderid: ") + error.Message());
            return QStringLiteral("The delivery folder's ID could not be read from %1: %2").arg(idFile, error.Message());
        }
    }
    if (folderID.isEmpty()) {
        // The ID ends with this device's ID: without it the ID would be kept for good half made.
        if (mMyID.isEmpty())
            return QStringLiteral("This device's ID is not known yet. Please wait a moment until the daemon has "
                                  "answered, then click OK again.");
        folderID = GenerateFolderID();
        try {
            FileSteps::MakeFolder(DaemonInstaller::SupportFolderPath());
            platform::PrivateFiles::Restrict(DaemonInstaller::SupportFolderPath());
            FileSteps::WriteAll(idFile, folderID.toUtf8(), platform::PrivateFiles::kFileMode);
        } catch (const IOException& error) {
            App::tracelog(QStringLiteral("Could not write regfolderid: ") + error.Message());
            return QStringLiteral("The delivery folder's ID could not be saved to %1: %2").arg(idFile, error.Message());
        }
    }

    QString path = chosenFolderPath;
    if (userChoseFolder) {
        const QString refusal = RefusedDeliveryFolder(path);
        if (!refusal.isEmpty()) {
            if (chooseAnother)
                *chooseAnother = true;
            return refusal;
        }
    } else {
        path = DefaultFolderPath(folderName);
        try {
            FileSteps::MakeFolder(path);
        } catch (const IOException& error) {
            // The daemon makes the folder itself when it starts sharing it.
            App::tracelog(QStringLiteral("Could not create ") + path + QStringLiteral(": ") + error.Message());
        }
    }

    QString refusal;
    if (!AddFolderToConfigXML(folderID, App::emailAddress, path, &refusal)) {
        if (!refusal.isEmpty()) {
            if (chooseAnother)
                *chooseAnother = true;
            return refusal;
        }
        return QStringLiteral("The delivery folder could not be saved in the daemon's configuration (%1). "
                              "Please try again.")
            .arg(QDir::toNativeSeparators(DaemonConfigFile::Locate()));
    }
    return QString();
}

bool PartnerSetup::AddFolderToConfigXML(const QString& folderID, const QString& label, const QString& path,
                                        QString* refusal)
{
    const QString file = DaemonConfigFile::Locate();
    if (!FileSteps::Exists(file))
        return true;
    XmlDocument document = DaemonConfigFile::Read(file);
    const DaemonConfigFile::ScanResult scan = DaemonConfigFile::Scan(document, App::PartnerDeviceID, label, false);
    if (scan.deliveryFolderFound) {
        App::PartnerFolderExists = true;
        App::tracelog(QStringLiteral("GlintWerk folder exists. Initial setup already done."));
        return true;
    }
    for (const auto& [existingLabel, existingPath] : scan.folders) {
        if (!existingPath.isEmpty() && FolderPathIdentity::Same(existingPath, path))
        {
            // A second folder on one path would have two folders syncing the same files.
            if (refusal)
                *refusal = QStringLiteral("The folder %1 is already shared as \"%2\". Please choose another folder.")
                               .arg(OutsideText::Path(QDir::toNativeSeparators(path)), OutsideText::Line(existingLabel));
            return false;
        }
    }
    const QString ownDeviceID = DaemonConfigFile::OwnDeviceID(scan);
    DaemonConfigFile::InsertDeliveryFolder(document, folderID, label, path, App::PartnerDeviceID, ownDeviceID);
    if (!DaemonConfigFile::WriteBack(document, file, QStringLiteral("Saving new GlintWerk folder to config.xml")))
        return false;

    auto folder = std::make_shared<Folder>(QJsonObject{{QStringLiteral("id"), folderID},
                                                       {QStringLiteral("label"), label},
                                                       {QStringLiteral("path"), path}});
    if (!ownDeviceID.isEmpty())
        folder->AddDevice(ownDeviceID, QString());
    if (!App::PartnerDeviceID.isEmpty())
        folder->AddDevice(App::PartnerDeviceID, QString());
    if (folderSink())
        folderSink()(folder);
    else if (App::config)
        App::config->ConfigXmlWritten(folder->id);
    return true;
}

QString PartnerSetup::RefusedDeliveryFolder(const QString& path)
{
    const QString folder = FolderPathIdentity::Of(path);
    const QString home = FolderPathIdentity::Of(platform::SpecialFolders::Home());
    const bool holdsHome = !folder.isEmpty()
                           && (FolderPathIdentity::Same(folder, home) || folder == QStringLiteral("/")
                               || home.startsWith(folder + QLatin1Char('/')));
    if (!FolderPathIdentity::Same(folder, platform::SpecialFolders::Desktop()) && !holdsHome)
        return QString();
    return QStringLiteral("%1 cannot be the GlintWerk folder: everything in it would be shared with GlintWerk. "
                          "Please choose or create a folder of its own, such as \"GlintWerk-Delivery\" on your "
                          "desktop.")
        .arg(OutsideText::Path(QDir::toNativeSeparators(path)));
}

QString PartnerSetup::FreeFolderName(const QString& folderName)
{
    QStringList configured;
    try {
        const QString file = DaemonConfigFile::Locate();
        if (FileSteps::Exists(file)) {
            XmlDocument document = DaemonConfigFile::Read(file);
            // No address: every folder entry is read, the scan stops at none.
            const DaemonConfigFile::ScanResult scan = DaemonConfigFile::Scan(document, QString(), QString(), false);
            for (const auto& entry : scan.folders)
                if (!entry.second.isEmpty())
                    configured.append(entry.second);
        }
    } catch (const RuntimeException&) {
        return folderName;
    }
    const auto taken = [&configured](const QString& path) {
        if (QFileInfo(path).exists() && !QFileInfo(path).isDir())
            return true;
        return std::any_of(configured.cbegin(), configured.cend(),
                           [&path](const QString& other) { return FolderPathIdentity::Same(other, path); });
    };
    QString name = folderName;
    for (int number = 2; taken(DefaultFolderPath(name)); ++number)
        name = QStringLiteral("%1 %2").arg(folderName).arg(number);
    return name;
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


} // namespace tavrin
