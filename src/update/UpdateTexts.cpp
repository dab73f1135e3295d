/*
 * Holds the English fallback of each update text next to the key it is looked up by. The getters
 * share one pattern: each passes its own name, its fallback and the caller's language to the
 * helper text(), which asks the localization tables and hands the result back unchanged. No getter
 * keeps state or depends on another, so they can be called in any order.
 */
#include "update/UpdateTexts.h"

#include "common/Localization.h"

namespace UpdateTexts {

namespace {

// Builds the full key from the bare name: "kStopButton" is looked up as "VanuLocale.kStopButton".
// The name is read as Latin-1 but the fallback as UTF-8, so a fallback may go beyond ASCII as long
// as its bytes are UTF-8.
QString text(const char* name, const char* defaultText, const QString& language)
{
    return tavrin::Localization::Lookup(QStringLiteral("VanuLocale.") + QLatin1String(name),
                                        QString::fromUtf8(defaultText), language);
}

} // namespace

QString kBadDownloadMessage(const QString& language)
{
    return text("kBadDownloadMessage", "The downloaded file appears to be corrupted.", language);
}

QString kBinaryInfoInvalidReason(const QString& language)
{
    return text("kBinaryInfoInvalidReason", "Binary information is not valid", language);
}

// In a Qt button label the "&" marks C as the shortcut letter and is not shown itself; a
// translation can mark its own letter the same way.
QString kCancelButton(const QString& language)
{
    return text("kCancelButton", "&Cancel", language);
}

// The fallback carries one marker, <<Version>>. A translation has to keep it letter for letter, or
// the version has no place to go.
QString kCannotSkipVersionsMessage(const QString& language)
{
    return text("kCannotSkipVersionsMessage", "You cannot skip versions until you have updated to version <<Version>> or beyond.", language);
}

QString kChoose64bitMessage(const QString& language)
{
    return text("kChoose64bitMessage", "The update is only available as 64-bit. Proceed?", language);
}

QString kChooseBetweenBitsMessage(const QString& language)
{
    return text("kChooseBetweenBitsMessage", "This update is also available as 64-bit. Which would you prefer?", language);
}

// The lookup goes by the string, not by the function's name, so the key's spelling must stay equal
// to the one in the translation tables; with a different spelling the English text comes back.
QString kCurrenlyUsing32bitMessage(const QString& language)
{
    return text("kCurrenlyUsing32bitMessage", "You are currently using the 32-bit version.", language);
}

QString kDownloadingMessage(const QString& language)
{
    return text("kDownloadingMessage", "Downloading...", language);
}

QString kDryRunMessage(const QString& language)
{
    return text("kDryRunMessage", "(Dry run, not really installing)", language);
}

QString kErrorBadUpdateData(const QString& language)
{
    return text("kErrorBadUpdateData", "The update data cannot be read.", language);
}

QString kErrorIncorrectPacketMarker(const QString& language)
{
    return text("kErrorIncorrectPacketMarker", "The update packet signature marker was incorrect.", language);
}

QString kErrorIncorrectPacketSignature(const QString& language)
{
    return text("kErrorIncorrectPacketSignature", "The RSA signature of the update packet cannot be verified.", language);
}

QString kErrorNoUpdateData(const QString& language)
{
    return text("kErrorNoUpdateData", "No update data was available.", language);
}

QString kErrorOccurredMessage(const QString& language)
{
    return text("kErrorOccurredMessage", "An error has occurred. Would you like to try again now or later?", language);
}

QString kExplain64bitMessage(const QString& language)
{
    // The bytes e2 80 99 are the UTF-8 form of the curly apostrophe U+2019. Closing and reopening
    // the literal ends the hex escape there: such an escape takes in every hex digit that follows,
    // so a letter from a to f right behind it would become part of the number.
    return text("kExplain64bitMessage", "Your system may not be able to run the 64-bit version. If you\xe2\x80\x99""re not sure, do not select it.", language);
}

QString kGenericErrorMessage(const QString& language)
{
    return text("kGenericErrorMessage", "An error has occurred.", language);
}

QString kInstallButton(const QString& language)
{
    return text("kInstallButton", "Install Update", language);
}

QString kLaterButton(const QString& language)
{
    return text("kLaterButton", "Later", language);
}

QString kMainNotice(const QString& language)
{
    return text("kMainNotice", "A new version of <<AppName>> is available!", language);
}

QString kMissingAppNameReason(const QString& language)
{
    return text("kMissingAppNameReason", "Missing app name", language);
}

QString kMissingReason(const QString& language)
{
    return text("kMissingReason", "Missing", language);
}

QString kNoUpdateInfoMessage(const QString& language)
{
    return text("kNoUpdateInfoMessage", "NO UPDATE INFORMATION", language);
}

QString kPaymentRequiredMessage(const QString& language)
{
    return text("kPaymentRequiredMessage", "This update is not free and will require payment. Proceed anyway?", language);
}

QString kProceedButton(const QString& language)
{
    return text("kProceedButton", "Proceed", language);
}

QString kProcessingFileMessage(const QString& language)
{
    return text("kProcessingFileMessage", "Processing file...", language);
}

// Qt shows "&&" in a button label as one "&", so this reads "Quit & Install"; a lone "&" would be
// taken as a shortcut mark.
QString kQuitButton(const QString& language)
{
    return text("kQuitButton", "Quit && Install", language);
}

QString kReadyMessage(const QString& language)
{
    return text("kReadyMessage", "Ready to install", language);
}

QString kReleaseNotesLabel(const QString& language)
{
    return text("kReleaseNotesLabel", "Release Notes:", language);
}

QString kRemindMeLaterButton(const QString& language)
{
    return text("kRemindMeLaterButton", "Remind Me Later", language);
}

// Has a marker for the running version only, as several updates leave no single new version to
// name; kSecondaryNoticeOne has markers for both.
QString kSecondaryNoticeMultiple(const QString& language)
{
    return text("kSecondaryNoticeMultiple", "You have version <<ThisVersion>> and there are multiple updates available. Install one?", language);
}

QString kSecondaryNoticeOne(const QString& language)
{
    return text("kSecondaryNoticeOne", "You have version <<ThisVersion>>. Would you like to install version <<NewVersion>>?", language);
}

QString kSkipVersionButton(const QString& language)
{
    return text("kSkipVersionButton", "Skip Version", language);
}

QString kStopButton(const QString& language)
{
    return text("kStopButton", "Stop", language);
}

QString kThisApplication(const QString& language)
{
    return text("kThisApplication", "this application", language);
}

QString kTimedOutMessage(const QString& language)
{
    return text("kTimedOutMessage", "The operation has timed out.", language);
}

QString kTryAgainButton(const QString& language)
{
    return text("kTryAgainButton", "Try Again", language);
}

QString kTryLaterButton(const QString& language)
{
    return text("kTryLaterButton", "Try Later", language);
}

QString kUse32bitLabel(const QString& language)
{
    return text("kUse32bitLabel", "Stay With 32-bit", language);
}

QString kUse64bitLabel(const QString& language)
{
    return text("kUse64bitLabel", "Switch To 64-bit", language);
}

// The text announces forms but lists none, so they have to come from the code that shows it.
QString kVersionMustBeInFormReason(const QString& language)
{
    return text("kVersionMustBeInFormReason", "Version must be in one of these forms", language);
}

QString kVersionsLabel(const QString& language)
{
    return text("kVersionsLabel", "Available Versions:", language);
}

QString kWindowTitle(const QString& language)
{
    return text("kWindowTitle", "Update Available", language);
}

} // namespace UpdateTexts
