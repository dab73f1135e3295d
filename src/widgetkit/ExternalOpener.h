#pragma once

#include <QString>
#include <QUrl>

namespace tavrin {

// Hands web addresses, new e-mails and folders to the desktop's programs (through ModalSeam).
// When no program takes one, the user is told so in one warning box instead of nothing
// happening at all.
class ExternalOpener {
public:
    // A web page in the browser, or a "mailto:" address as a new message in the mail program.
    // The box, if any, comes once the last program that may open it did not.
    static void OpenLink(const QUrl& url);
    // A folder (its local path) in the file manager; the box as above.
    static void ShowFolder(const QString& localPath);

    static QString kNoProgramForLinkLS(const QString& language = {});
    static QString kNoMailProgramLS(const QString& language = {});
    static QString kNoFileManagerLS(const QString& language = {});
};

} // namespace tavrin
