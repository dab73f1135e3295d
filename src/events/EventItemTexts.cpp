// The event record's user texts: one renderer per event type (EventItem::RendererText picks it).
#include "events/EventItem.h"

#include "events/EventItemValues.h"

#include <QStringList>

namespace tavrin {

using namespace eventvalues;

// Device events.

QString EventItem::DeviceConnectedText() const
{
    // Each key here has the default kind Text, so numbers and Booleans print too, and a present
    // null leaves the label with nothing after it. A list or dictionary makes ReadText throw, and
    // the lines gathered so far go with the local Lines.
    Lines lines;
    lines.Keys(RequireData(), {{"addr"}, {"id"}, {"deviceName"}, {"clientName"}, {"clientVersion"}, {"type"}});
    return lines.Text();
}

QString EventItem::DeviceDisconnectedText() const
{
    Lines lines;
    lines.Keys(RequireData(), {{"error"}, {"id"}});
    return lines.Text();
}

QString EventItem::DeviceDiscoveredText() const
{
    const QVariantMap& values = RequireData();
    Lines lines;
    // Finding the key first tells an absent "addrs", which prints nothing, from a null or empty
    // one, which prints its title line alone.
    const auto addrs = values.constFind(QStringLiteral("addrs"));
    if (addrs != values.constEnd()) {
        lines.Title(0, QStringLiteral("addrs: "));
        for (const QVariant& address : ReadList(addrs.value(), QStringLiteral("addrs")))
            lines.Add(1, QString(), ReadText(address, QStringLiteral("addrs")));
    }
    return lines.Text();
}

QString EventItem::DevicePausedText() const
{
    Lines lines;
    lines.Keys(RequireData(), {{"device"}});
    return lines.Text();
}

QString EventItem::DeviceRejectedText() const
{
    Lines lines;
    lines.Keys(RequireData(), {{"address"}, {"name"}, {"device"}});
    return lines.Text();
}

QString EventItem::DeviceResumedText() const
{
    // Both events print just "device", so a change to the paused text changes this one too.
    return DevicePausedText();
}

// Folder events.

QString EventItem::FolderCompletionText() const
{
    Lines lines;
    // "completion" stays text so that a fraction survives: 99.5 prints as 99.5, where
    // Kind::Integer would round it to 100.
    lines.Keys(RequireData(), {{"completion"}, {"device"}, {"folder"}});
    return lines.Text();
}

QString EventItem::FolderErrorsText() const
{
    const QVariantMap& values = RequireData();
    Lines lines;
    const auto errors = values.constFind(QStringLiteral("errors"));
    if (errors != values.constEnd()) {
        // The entries get no title or separator: each prints up to two lines at one tab. A null
        // entry throws NilObjectException from ReadDictionary, while a null list only yields no
        // lines.
        for (const QVariant& element : ReadList(errors.value(), QStringLiteral("errors")))
            lines.Keys(ReadDictionary(element, QStringLiteral("errors")), {{"error"}, {"path"}}, 1);
    }
    lines.Keys(values, {{"folder"}});
    return lines.Text();
}

QString EventItem::FolderRejectedText() const
{
    Lines lines;
    lines.Keys(RequireData(), {{"device"}, {"folder"}, {"folderLabel"}});
    return lines.Text();
}

QString EventItem::FolderScanProgressText() const
{
    Lines lines;
    // Kind::Integer rounds a real figure, so a rate of 1536.7 prints as 1537. Unlike a text key, a
    // present null is refused here and fails the whole text.
    lines.Keys(RequireData(), {{"total", Kind::Integer}, {"rate", Kind::Integer}, {"current", Kind::Integer},
                               {"folder"}});
    return lines.Text();
}

QString EventItem::FolderSummaryText() const
{
    const QVariantMap& values = RequireData();
    Lines lines;
    lines.Keys(values, {{"folder"}});
    const auto summary = values.constFind(QStringLiteral("summary"));
    if (summary != values.constEnd()) {
        // A null summary throws NilObjectException, whereas a missing one is skipped.
        // "ignorePatterns" must be a Boolean: a 0 or 1 is refused.
        lines.Keys(ReadDictionary(summary.value(), QStringLiteral("summary")),
                   {{"globalBytes", Kind::Integer},
                    {"globalDeleted", Kind::Integer},
                    {"globalFiles", Kind::Integer},
                    {"ignorePatterns", Kind::Boolean},
                    {"inSyncBytes", Kind::Integer},
                    {"inSyncFiles", Kind::Integer},
                    {"invalid"},
                    {"localBytes", Kind::Integer},
                    {"localDeleted", Kind::Integer},
                    {"localFiles", Kind::Integer},
                    {"needBytes", Kind::Integer},
                    {"needFiles", Kind::Integer},
                    {"state"},
                    {"stateChanged"},
                    {"version", Kind::Integer}},
                   1);
    }
    return lines.Text();
}

// Transfer and item events.

QString EventItem::DownloadProgressText() const
{
    // The keys of the data are not fixed names here but folders, and the keys one level down are
    // files; QVariantMap iterates both sorted by key.
    const QVariantMap& folders = RequireData();
    Lines lines;
    for (auto folder = folders.constBegin(); folder != folders.constEnd(); ++folder) {
        lines.Add(0, QStringLiteral("folder: "), folder.key());
        // The map is held in a local so that both iterators of the loop below come from the same
        // living object; calling ReadDictionary in the loop header would give them different
        // temporaries.
        const QVariantMap files = ReadDictionary(folder.value(), folder.key());
        for (auto file = files.constBegin(); file != files.constEnd(); ++file) {
            lines.Add(1, QStringLiteral("file: "), file.key());
            lines.Keys(ReadDictionary(file.value(), file.key()),
                       {{"Total", Kind::Integer},
                        {"Pulling", Kind::Integer},
                        {"CopiedFromOrigin", Kind::Integer},
                        {"Reused", Kind::Integer},
                        {"CopiedFromElsewhere", Kind::Integer},
                        {"Pulled", Kind::Integer},
                        {"BytesTotal", Kind::Integer},
                        {"BytesDone", Kind::Integer}},
                       2);
        }
    }
    return lines.Text();
}

QString EventItem::ItemStartedText() const
{
    Lines lines;
    lines.Keys(RequireData(), {{"item"}, {"folder"}, {"type"}, {"action"}});
    return lines.Text();
}

QString EventItem::ItemFinishedText() const
{
    const QVariantMap& values = RequireData();
    Lines lines;
    lines.Keys(values, {{"item"}, {"folder"}});
    // ReadText would turn null into the empty text, so null is tested apart and printed as a word.
    // An absent key prints no line at all, and the split into two Keys calls keeps this line
    // between "folder" and "type".
    const auto error = values.constFind(QStringLiteral("error"));
    if (error != values.constEnd()) {
        // A null error means the item finished without one.
        lines.Add(0, QStringLiteral("error: "),
                  IsNullValue(error.value()) ? QStringLiteral("null")
                                              : ReadText(error.value(), QStringLiteral("error")));
    }
    lines.Keys(values, {{"type"}, {"action"}});
    return lines.Text();
}

// Listen addresses: a title line per section, the URL parts of every address at one tab, also for
// the addresses inside the "wan" and "lan" lists.

namespace {

// Writes one address at one tab, whatever section it stands in. The key only names the value in a
// failure; a null address throws NilObjectException and another kind is refused.
void AddressLines(Lines& lines, const QVariant& value, const QString& key)
{
    const QVariantMap address = ReadDictionary(value, key);
    for (const char* textKey : {"Fragment", "RawQuery", "Scheme", "Path", "RawPath"}) {
        const QString name = QString::fromLatin1(textKey);
        if (address.contains(name))
            lines.Add(1, name + QStringLiteral(": "), ReadText(address.value(name), name));
    }
    // A null user drops the space after the colon, giving "User:", while the other text keys keep
    // "key: " for null and an empty user text gives "User: ".
    const auto user = address.constFind(QStringLiteral("User"));
    if (user != address.constEnd()) {
        if (IsNullValue(user.value()))
            lines.Add(1, QStringLiteral("User:"), QString());
        else
            lines.Add(1, QStringLiteral("User: "), ReadText(user.value(), QStringLiteral("User")));
    }
    lines.Keys(address, {{"ForceQuery", Kind::Boolean}, {"Host"}, {"Opaque"}}, 1);
}

} // namespace

QString EventItem::ListenAddressesChangedText() const
{
    const QVariantMap& values = RequireData();
    Lines lines;
    const auto address = values.constFind(QStringLiteral("address"));
    if (address != values.constEnd()) {
        lines.Title(0, QStringLiteral("address: "));
        AddressLines(lines, address.value(), QStringLiteral("address"));
    }
    // Sections print in this fixed order, not the map's, which would put "lan" first.
    for (const QString& section : {QStringLiteral("wan"), QStringLiteral("lan")}) {
        const auto list = values.constFind(section);
        if (list == values.constEnd())
            continue;
        // The title is written before the list is read, so an empty or null section still shows
        // its heading.
        lines.Title(0, section + QStringLiteral(": "));
        for (const QVariant& element : ReadList(list.value(), section))
            AddressLines(lines, element, section);
    }
    return lines.Text();
}

// Change, index, login, start-up and state events.

QString EventItem::LocalChangeDetectedText() const
{
    Lines lines;
    lines.Keys(RequireData(), {{"action"}, {"folderID"}, {"label"}, {"path"}, {"type"}});
    return lines.Text();
}

QString EventItem::LocalIndexUpdatedText() const
{
    Lines lines;
    lines.Keys(RequireData(), {{"folder"}, {"items", Kind::Integer}});
    return lines.Text();
}

QString EventItem::LoginAttemptText() const
{
    Lines lines;
    lines.Keys(RequireData(), {{"username"}, {"success", Kind::Boolean}});
    return lines.Text();
}

QString EventItem::RemoteChangeDetectedText() const
{
    Lines lines;
    lines.Keys(RequireData(), {{"type"}, {"action"}, {"path"}, {"label"}, {"folderID"}, {"modifiedBy"}});
    return lines.Text();
}

QString EventItem::RemoteDownloadProgressText() const
{
    const QVariantMap& values = RequireData();
    Lines lines;
    // A "state" of {"b": 2, "a": 5} prints its title, then "a: 5" and "b: 2" at one tab, since the
    // map orders its keys. A null state throws, and so does a count that is no number.
    const auto state = values.constFind(QStringLiteral("state"));
    if (state != values.constEnd()) {
        lines.Title(0, QStringLiteral("state: "));
        const QVariantMap files = ReadDictionary(state.value(), QStringLiteral("state"));
        for (auto file = files.constBegin(); file != files.constEnd(); ++file)
            lines.Add(1, file.key() + QStringLiteral(": "), QString::number(ReadInteger(file.value(), file.key())));
    }
    lines.Keys(values, {{"device"}, {"folder"}});
    return lines.Text();
}

QString EventItem::RemoteIndexUpdatedText() const
{
    Lines lines;
    lines.Keys(RequireData(), {{"device"}, {"folder"}, {"items", Kind::Integer}});
    return lines.Text();
}

QString EventItem::StartingText() const
{
    Lines lines;
    lines.Keys(RequireData(), {{"home"}});
    return lines.Text();
}

QString EventItem::StartupCompleteText() const
{
    // Testing hasData first keeps clear of RequireData, which fails without data. An event whose
    // data lacks "myID" gives the empty text as well.
    if (!hasData)
        return QString();
    Lines lines;
    lines.Keys(Data(), {{"myID"}});
    return lines.Text();
}

QString EventItem::StateChangedText() const
{
    if (!hasData)
        return QString();
    Lines lines;
    // "duration" prints in the shortest form that keeps the double, so 0.25 gives 0.25 and the
    // integer 12 gives 12; a null or a text there is refused.
    lines.Keys(Data(), {{"folder"}, {"from"}, {"duration", Kind::Real}, {"to"}});
    return lines.Text();
}

} // namespace tavrin
