#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace tavrin {

class Folder;

// The partner set-up: the daemon's configuration must hold the partner firm's device and a
// delivery folder, labelled with the signed-in user's e-mail address, shared with the partner's
// device and this device. The steps edit config.xml directly and then have the daemon restarted
// so that it loads the file. The application's start-up calls them through the hooks the shell
// installs.
class PartnerSetup {
public:
    // Early in the start-up, before the port is read: reads the partner's device ID from the
    // resource "gwdevid" (trimmed; an ID that is not a valid device ID counts as none) and adds
    // the partner's device entry to config.xml when it is missing. Start-up runs it once the
    // daemon has written the file; it waits for nothing. Never raises.
    static void AddPartnerDevice();

    // After sign-in and the main window: looks for the delivery folder (sets
    // App::PartnerFolderExists; with no address known, any folder shared with the partner's
    // device counts) and gives the other devices the user's address as their name;
    // a changed file is saved and the daemon restarted. Raises RuntimeException when config.xml
    // cannot be read or is no XML.
    static void FinishAfterSignIn();

    // Settles the delivery folder's ID ("regfolderid") and path (the picked folder, or folderName
    // on the desktop, made when missing) and writes it into config.xml. Returns "" when done, else
    // a text for the user: the set-up window then stays open. Raises RuntimeException when
    // config.xml cannot be read or is no XML.
    // chooseAnother (when given) is set when the folder is refused and another should be picked.
    static QString AcceptFolder(bool userChoseFolder, const QString& chosenFolderPath, const QString& folderName,
                                bool* chooseAnother = nullptr);

    // Inserts the delivery folder into config.xml and the configuration client's model (without
    // posting). Returns false when config.xml could not be written, or when a folder on the same
    // path is configured already (then refusal, when given, says so for the user). Raises like
    // FinishAfterSignIn.
    static bool AddFolderToConfigXML(const QString& folderID, const QString& label, const QString& path,
                                     QString* refusal = nullptr);

    // The default delivery folder's path: folderName on the user's desktop.
    static QString DefaultFolderPath(const QString& folderName);
    // The name to offer for the default delivery folder: folderName, or with " 2", " 3" ... the
    // first name whose desktop path config.xml does not hold as a folder already (another
    // address's delivery folder is there) and that is no file. Never raises: an unreadable
    // config.xml is said when OK reads it.
    static QString FreeFolderName(const QString& folderName);
    // Why a folder must not be the delivery folder, for the user; empty when it may be. Everything
    // in it goes to the partner: the Desktop, the home folder and any folder that holds the home
    // folder are refused.
    static QString RefusedDeliveryFolder(const QString& path);

    // Asks the daemon to restart through the system controller.
    static void RequestRestart();

    // Where the delivery folder goes after config.xml: by default the configuration client, which
    // keeps it out of the model and reads the daemon's record of it after the daemon's restart.
    using FolderSink = std::function<void(std::shared_ptr<Folder> folder)>;
    static void SetFolderSink(FolderSink sink);

    // Test seams.
    using RestartRequester = std::function<void()>;
    static void SetRestartRequesterForTests(RestartRequester requester);
};

} // namespace tavrin
