#pragma once

#include <QString>

namespace tavrin {

// The user-visible texts of the folder status window and its progress lists, each looked up under
// "FolderStatusWindow." + its name with its built-in text as the default.
class FolderStatusTexts {
public:
    static QString kWindowTitle();
    static QString kPauseFolder();
    static QString kUnpauseFolder();
    static QString kFolderIsPaused();
    static QString kReceiving();
    static QString kSending();
    static QString kName();
    static QString kFolderID();
    static QString kPath();
    static QString kLastScan();
    static QString kLastUpdate();
    static QString kFiles();
    static QString kSize();
    static QString kThisDevice();
    static QString kGlobal();
    static QString kDifference();
    static QString kDevicesSharedWith();
    static QString kFileHeading();
    static QString kDeviceHeading();
    static QString kProgressHeading();
    static QString kPercentHeading();
    // A date the daemon gives as its zero time (the year 1): nothing received yet, never scanned.
    static QString kNoDate();
    static QString kLastFileSyncedTip();
    static QString kDateTip();
    static QString kPartnerName();
    static QString kOpenFailed();

    // The text's first characters up to the given number of UTF-16 units, never ending inside a
    // character (a surrogate pair, an accent on its letter, an emoji sequence): such a character
    // is left out whole.
    static QString CutAtCharacter(const QString& text, qsizetype units);

private:
    static QString Lookup(const char* name, const QString& builtIn);
};

} // namespace tavrin
