#pragma once

#include <QString>

// The update component's user-visible texts. Each getter looks the key "VanuLocale." + its name up
// in the translation tables on every call and falls back to its built-in English text. An empty
// language means the current one. Placeholders ("<<AppName>>", "<<Version>>", "<<ThisVersion>>",
// "<<NewVersion>>") are left for the code that shows the text.
namespace UpdateTexts {

QString kBadDownloadMessage(const QString& language = {});
QString kBinaryInfoInvalidReason(const QString& language = {});
QString kCancelButton(const QString& language = {});
QString kCannotSkipVersionsMessage(const QString& language = {});
QString kChoose64bitMessage(const QString& language = {});
QString kChooseBetweenBitsMessage(const QString& language = {});
QString kCurrenlyUsing32bitMessage(const QString& language = {});
QString kDownloadingMessage(const QString& language = {});
QString kDryRunMessage(const QString& language = {});
QString kErrorBadUpdateData(const QString& language = {});
QString kErrorIncorrectPacketMarker(const QString& language = {});
QString kErrorIncorrectPacketSignature(const QString& language = {});
QString kErrorNoUpdateData(const QString& language = {});
QString kErrorOccurredMessage(const QString& language = {});
QString kExplain64bitMessage(const QString& language = {});
QString kGenericErrorMessage(const QString& language = {});
QString kInstallButton(const QString& language = {});
QString kLaterButton(const QString& language = {});
QString kMainNotice(const QString& language = {});
QString kMissingAppNameReason(const QString& language = {});
QString kMissingReason(const QString& language = {});
QString kNoUpdateInfoMessage(const QString& language = {});
QString kPaymentRequiredMessage(const QString& language = {});
QString kProceedButton(const QString& language = {});
QString kProcessingFileMessage(const QString& language = {});
QString kQuitButton(const QString& language = {});
QString kReadyMessage(const QString& language = {});
QString kReleaseNotesLabel(const QString& language = {});
QString kRemindMeLaterButton(const QString& language = {});
QString kSecondaryNoticeMultiple(const QString& language = {});
QString kSecondaryNoticeOne(const QString& language = {});
QString kSkipVersionButton(const QString& language = {});
QString kStopButton(const QString& language = {});
QString kThisApplication(const QString& language = {});
QString kTimedOutMessage(const QString& language = {});
QString kTryAgainButton(const QString& language = {});
QString kTryLaterButton(const QString& language = {});
QString kUse32bitLabel(const QString& language = {});
QString kUse64bitLabel(const QString& language = {});
QString kVersionMustBeInFormReason(const QString& language = {});
QString kVersionsLabel(const QString& language = {});
QString kWindowTitle(const QString& language = {});

} // namespace UpdateTexts
