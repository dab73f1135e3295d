#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavrin {

// The text side of the update settings: the updateconfig.txt format, the feed URL made from it,
// and the command-line switches with which the update script relaunches the application.
class UpdateSettings {
public:
    // "key=value" lines separated by carriage returns only (a line feed stays part of the text).
    // The key is the text before the first "=", the value everything after it (so it may hold
    // "=" itself); a line without "=" is a key with an empty value; nothing is trimmed; a later
    // key replaces an earlier one.
    static QMap<QString, QString> Parse(const QString& text);

    // protocol "://" [auth "@"] host path json. A missing "host", "path" or "json" throws
    // RuntimeException.
    static QString FeedUrl(const QMap<QString, QString>& settings);

    // The URL without its user-info part: the only form in which a feed URL is shown or written.
    static QString Displayable(const QString& url);

    // The switches are looked for in the whole command line as one text (the arguments joined
    // by blanks), anywhere in it, letter case significant.
    // "--vanu-success": the previous version (what follows the switch and one blank, trimmed,
    // without one trailing "_32-bit" or "_64-bit" in any letter case); none without the switch.
    // bits, when given, becomes 32 or 64 for the suffix cut off, else 0.
    static std::optional<QString> LastUpdateSucceeded(const QStringList& arguments, int* bits = nullptr);
    // "--vanu-fail" occurs in the command line.
    static bool LastUpdateFailed(const QStringList& arguments);

private:
    static QString CommandLine(const QStringList& arguments);
};

} // namespace tavrin
