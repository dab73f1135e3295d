/*
 * Reads launch agents' XML property lists from descriptors that the path check has opened, and
 * keeps the last one parsed in a single process-wide slot. Read takes a list as it stands. ReadOwn
 * also compares it with the text the application would write, and puts that text in its place when
 * the two would run differently or the file cannot be used. Both go through parseOpened, which
 * answers from the slot while the file's identity, size and times are unchanged. The slot also
 * remembers that a list was found to be the application's own, so the comparison need not be
 * repeated.
 */
#include "platform/AgentPropertyList.h"

#include "platform/ProgramPathCheck.h"
#include "platform/RegularFile.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariant>
#include <QXmlStreamReader>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {

// Reads one plist value at the reader's current start element into a QVariant: strings, integers,
// booleans, arrays and dictionaries (a dictionary as an ordered list of key/value pairs).
QVariant readValue(QXmlStreamReader& xml)
{
    // Each branch reads up to the end of its own element, since the loops of the callers expect to
    // go on with the next sibling. Arrays and dictionaries call this again for what they hold.
    const QStringView name = xml.name();
    if (name == u"string")
        return xml.readElementText();
    if (name == u"integer")
        return xml.readElementText().trimmed().toLongLong();
    if (name == u"true" || name == u"false") {
        const bool value = name == u"true";
        // Moves past the end tag of the empty element; left unread, it would end the loop of the
        // enclosing dictionary or array early.
        xml.skipCurrentElement();
        return value;
    }
    if (name == u"array") {
        QVariantList items;
        while (xml.readNextStartElement())
            items.append(readValue(xml));
        return items;
    }
    if (name == u"dict") {
        QVariantList pairs;
        QString key;
        while (xml.readNextStartElement()) {
            if (xml.name() == u"key") {
                key = xml.readElementText();
            } else {
                // The pair is wrapped in a QVariant because append, given a bare list, would add
                // its items one by one. <key>Label</key><string>a</string> becomes one entry
                // holding "Label" and "a".
                pairs.append(QVariant(QVariantList{key, readValue(xml)}));
                // A value with no key before it thus gets an empty name, which Parse matches with
                // nothing.
                key.clear();
            }
        }
        return pairs;
    }
    // Other types are skipped whole and give an invalid value, so the entries after them are still
    // read.
    xml.skipCurrentElement();
    return {};
}

// The list as last read, with what told that file apart then. The daemon's agent is loaded again
// every minute; an unchanged file is not parsed again for it.
struct LastRead {
    QString path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};
    timespec changed {};
    // A failed parse is kept as well: an unchanged file that is no agent's list is refused without
    // parsing it again.
    bool readable = false;
    AgentPropertyList::Agent spec;
    // Found to run just what the application's own text runs.
    bool own = false;
};

std::optional<LastRead>& lastRead()
{
    // One slot only: reading a list at another path displaces this one.
    static std::optional<LastRead> read;
    return read;
}

bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool sameFile(const LastRead& last, const QString& path, const struct stat& info)
{
    return last.path == path && last.device == info.st_dev && last.inode == info.st_ino && last.size == info.st_size
        && sameTime(last.modified, info.st_mtim) && sameTime(last.changed, info.st_ctim);
}

// Parses the opened file, or takes what was parsed of it before: a file with the same device, inode,
// size, modification and change times as the one last read. A file modified within the last seconds
// is not kept: file times are coarser than the clock, and a second write in the same tick would
// leave them all unchanged.
bool parseOpened(int fd, const QString& path, AgentPropertyList::Agent& spec, bool* own)
{
    struct stat info {};
    // Asked of the descriptor, not of the path, so the values belong to the very file that is read
    // below.
    if (::fstat(fd, &info) != 0) {
        lastRead().reset();
        return false;
    }
    const std::optional<LastRead>& last = lastRead();
    if (last && sameFile(*last, path, info)) {
        spec = last->spec;
        *own = last->own;
        return last->readable;
    }
    // Emptied first, so that a file too fresh to be kept leaves no older answer behind.
    lastRead().reset();
    *own = false;
    const RegularFile::Content content = RegularFile::WholeOpened(fd, path, RegularFile::kSmallCap);
    const bool readable = content.Ok() && AgentPropertyList::Parse(content.bytes, spec);
    constexpr time_t kSettledSeconds = 2;
    // With a modification time of 100 the file is kept from 103 on, not yet at 102. The values
    // were taken before the read, so a write during it makes the next comparison fail.
    if (info.st_mtim.tv_sec + kSettledSeconds < ::time(nullptr))
        lastRead() = LastRead{path, info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim, readable, spec, false};
    return readable;
}

void keepAsOwn(const QString& path)
{
    // Does nothing when the file was too fresh to be kept; the comparison with the application's
    // text is then simply made again next time.
    if (lastRead() && lastRead()->path == path && lastRead()->readable)
        lastRead()->own = true;
}

void say(QString* into, const QString& text)
{
    if (into)
        *into = text;
}

class Descriptor {
public:
    explicit Descriptor(int fd)
        : mFd(fd)
    {
    }
    ~Descriptor()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Fd() const { return mFd; }

private:
    int mFd;
};

} // namespace

bool AgentPropertyList::Parse(const QByteArray& text, Agent& spec)
{
    // Nothing of an earlier list may remain. When the result is false, spec may still hold part of
    // this one.
    spec = Agent();
    QXmlStreamReader xml(text);
    if (!xml.readNextStartElement() || xml.name() != u"plist" || !xml.readNextStartElement() || xml.name() != u"dict")
        return false;
    const QVariantList top = readValue(xml).toList();
    // The reading loops also stop at an XML error, as if the element had ended, so only this check
    // tells a truncated list from a complete one.
    if (xml.hasError())
        return false;
    QString program;
    for (const QVariant& entry : top) {
        const QVariantList pair = entry.toList();
        const QString key = pair.value(0).toString();
        const QVariant value = pair.value(1);
        if (key == u"Label") {
            spec.label = value.toString();
        } else if (key == u"ProgramArguments") {
            // A repeated key replaces the earlier arguments, whereas repeated environment
            // dictionaries add up.
            spec.programArguments.clear();
            for (const QVariant& argument : value.toList())
                spec.programArguments.append(argument.toString());
        } else if (key == u"Program") {
            program = value.toString();
        } else if (key == u"EnvironmentVariables") {
            for (const QVariant& variable : value.toList()) {
                const QVariantList kv = variable.toList();
                spec.environment.append({kv.value(0).toString(), kv.value(1).toString()});
            }
        } else if (key == u"StandardOutPath") {
            spec.standardOutPath = value.toString();
        } else if (key == u"StandardErrorPath") {
            spec.standardErrorPath = value.toString();
        } else if (key == u"WorkingDirectory") {
            spec.workingDirectory = value.toString();
        } else if (key == u"KeepAlive") {
            // KeepAlive may also be a dictionary of conditions: any such agent is kept running.
            spec.keepAlive = value.typeId() == QMetaType::Bool ? value.toBool() : value.isValid();
        } else if (key == u"RunAtLoad") {
            spec.runAtLoad = value.toBool();
        }
    }
    // A Program key names what runs; the arguments then follow the first.
    if (!program.isEmpty()) {
        // Program /a/b with the arguments x and -v gives /a/b and -v: the name the list gave as
        // first argument is dropped.
        if (spec.programArguments.isEmpty())
            spec.programArguments.append(program);
        else
            spec.programArguments.first() = program;
    }
    return !spec.label.isEmpty() && !spec.programArguments.isEmpty() && !spec.programArguments.first().isEmpty();
}

bool AgentPropertyList::Read(const QString& path, Agent& spec, QString* why)
{
    const ProgramPathCheck::Opened opened = ProgramPathCheck::Walk(path, true);
    const Descriptor file(opened.fd);
    if (file.Fd() < 0 || !opened.readable) {
        // The refusal comes first, as it concerns the user's safety; a file that was opened but is
        // not readable brings no text of its own and is told as a denied access.
        say(why, !opened.refusal.isEmpty() ? opened.refusal
                 : !opened.failure.isEmpty() ? opened.failure
                                              : QString::fromLocal8Bit(std::strerror(EACCES)));
        return false;
    }
    bool own = false;
    // The cleaned absolute path is also the slot's key, so two spellings of one path find the same
    // entry.
    if (!parseOpened(file.Fd(), QDir::cleanPath(QFileInfo(path).absoluteFilePath()), spec, &own)) {
        say(why, QStringLiteral("%1 is no property list of an agent").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    return true;
}

bool AgentPropertyList::ReadOwn(const QString& path, const std::function<QByteArray()>& ownText, Agent& spec,
                                QString* why, QString* rewritten)
{
    // Cleared at once, so a note left from an earlier call is not taken for one of this call.
    say(rewritten, QString());
    const QFileInfo where(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString folderPath = where.path();
    const QString name = where.fileName();
    // Nothing is read from, nor written into, a folder another user could have changed.
    const ProgramPathCheck::Opened folderOpened = ProgramPathCheck::OpenFolder(folderPath);
    const Descriptor folder(folderOpened.fd);
    if (folder.Fd() < 0) {
        say(why, folderOpened.refusal.isEmpty() ? folderOpened.failure : folderOpened.refusal);
        return false;
    }
    struct stat there {};
    // Looks at the name itself: a link, even one that leads nowhere, counts as present and goes on
    // to the checks. A missing file ends here, before anything could be written.
    if (::fstatat(folder.Fd(), QFile::encodeName(name).constData(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
        say(why, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }

    const ProgramPathCheck::Opened opened = ProgramPathCheck::OpenFileIn(folder.Fd(), folderPath, name);
    const Descriptor file(opened.fd);
    Agent found;
    bool own = false;
    const bool parsed = file.Fd() >= 0 && parseOpened(file.Fd(), where.filePath(), found, &own);
    // Already compared while unchanged, so ownText is not called. This relies on ownText giving an
    // equal list for the same path throughout the process.
    if (parsed && own) {
        spec = found;
        return true;
    }
    const QByteArray text = ownText ? ownText() : QByteArray();
    Agent expected;
    // Without ownText the text is empty and fails here, so a file is never replaced by something
    // that is no agent's list.
    if (!Parse(text, expected)) {
        say(why, QStringLiteral("no agent of this application's is known for %1").arg(QDir::toNativeSeparators(where.filePath())));
        return false;
    }
    // The parsed lists are compared, not their bytes: other spacing, or keys that Parse ignores,
    // cause no rewrite. The order of environment variables does count.
    if (parsed && found == expected) {
        keepAsOwn(where.filePath());
        spec = found;
        return true;
    }

    // The order matters: found says something only once the file was opened and parsed.
    QString reason;
    if (!opened.refusal.isEmpty())
        reason = opened.refusal;
    else if (file.Fd() < 0)
        reason = QStringLiteral("it cannot be read: ") + opened.failure;
    else if (!parsed)
        reason = QStringLiteral("it is no property list of an agent");
    else if (found.programArguments != expected.programArguments)
        reason = QStringLiteral("it would run %1").arg(found.programArguments.join(QLatin1Char(' ')));
    else
        reason = QStringLiteral("it would run the program otherwise than this application does");
    QString error;
    if (!WholeFile::WriteIn(folder.Fd(), folderPath, name, text, &error)) {
        say(why, error);
        return false;
    }
    say(rewritten, QStringLiteral("The launch agent %1 is written again as this application writes it: %2")
                       .arg(QDir::toNativeSeparators(where.filePath()), reason));
    // Taken from the text just written, without reading the file again. The slot is not marked, so
    // the next call compares the new file afresh.
    spec = expected;
    return true;
}

} // namespace tavrin::platform
