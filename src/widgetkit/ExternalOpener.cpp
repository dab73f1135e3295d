/*
 * Passes an address or folder to the modal seam and reacts only to a negative answer, with a
 * warning that names what could not be opened. Text taken from the address or path goes through
 * OutsideText before it joins the message. The wording is looked up at the time of the failure.
 */
#include "widgetkit/ExternalOpener.h"

#include "base/App.h"
#include "widgetkit/MessageBoxes.h"
#include "common/Localization.h"
#include "platform/OutsideText.h"
#include "widgetkit/ModalSeam.h"

#include <QDir>

namespace tavrin {

namespace {
// The name is part of the lookup key, as in "ExternalOpener.kNoMailProgramLS", so changing it also
// changes which translation is found.
QString Text(const char* name, const QString& builtIn, const QString& language)
{
    return Localization::Lookup(QStringLiteral("ExternalOpener.") + QLatin1String(name), builtIn, language);
}
} // namespace

void ExternalOpener::OpenLink(const QUrl& url)
{
    // The address is captured by value, so the callback does not depend on the caller's object
    // still existing.
    ModalSeam::OpenUrl(url, [url](bool opened) {
        if (opened)
            return;
        if (url.scheme() == QLatin1String("mailto")) {
            // The recipient, without the subject and body the address may carry.
            const QString recipient = url.path();
            // A bare "mailto:" has an empty path; the warning then has no second line.
            tavrin::MessageBoxes::ShowWarning(recipient.isEmpty() ? kNoMailProgramLS()
                                                                  : kNoMailProgramLS() + QLatin1Char('\n') + OutsideText::Line(recipient));
        } else {
            // toDisplayString() leaves out any password in the address.
            tavrin::MessageBoxes::ShowWarning(kNoProgramForLinkLS() + QLatin1Char('\n') + OutsideText::Line(url.toDisplayString()));
        }
    });
}

void ExternalOpener::ShowFolder(const QString& localPath)
{
    ModalSeam::OpenUrl(QUrl::fromLocalFile(localPath), [localPath](bool opened) {
        // The warning shows the path with the platform's separators, not the file URL that was
        // handed over.
        if (!opened)
            tavrin::MessageBoxes::ShowWarning(kNoFileManagerLS() + QLatin1Char('\n')
                                              + OutsideText::Path(QDir::toNativeSeparators(localPath)));
    });
}

QString ExternalOpener::kNoProgramForLinkLS(const QString& language)
{
    return Text("kNoProgramForLinkLS", QStringLiteral("No program on this computer could open this address:"),
                language);
}

QString ExternalOpener::kNoMailProgramLS(const QString& language)
{
    return Text("kNoMailProgramLS", QStringLiteral("No mail program on this computer could start a new message."),
                language);
}

QString ExternalOpener::kNoFileManagerLS(const QString& language)
{
    return Text("kNoFileManagerLS", QStringLiteral("No file manager on this computer could show this folder:"),
                language);
}

} // namespace tavrin
