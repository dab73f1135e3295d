/*
 * Builds and reads the claim files that tell which instance holds a profile, one per folder
 * identity, and finds through them the sockets where holders listen. The constructor composes the
 * record line that recorded() later takes apart, so the two must agree on its form; SocketOf() and
 * Reaching() both read claims through recorded(). PathsOf() gives the paths that Take() locks one
 * by one, keeping the locks in mClaims and the reason for a refusal in the members behind the
 * getters. ClearLeftBehind() removes free claims first, then sockets that no remaining claim
 * names.
 */
#include "single/ProfileClaims.h"

#include "platform/FolderFiles.h"
#include "platform/RegularFile.h"
#include "single/PathLooks.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {

// A claim's record: who holds it (three lines), then the name of the socket its holder listens at,
// beside the claim, and the profile's path, percent-encoded; one longer than this is not whole.
constexpr qint64 kRecordMost = 16384;
constexpr qsizetype kRecordLines = 4;

// The record's last line, split: the socket's name and the path; none when the record is not whole.
std::optional<std::pair<QString, QString>> recorded(const QString& path)
{
    static const QRegularExpression socketName(QStringLiteral("^instance-[0-9a-f]{16}\\.sock$"));
    const RegularFile::Content record = RegularFile::Read(path, kRecordMost);
    const QList<QByteArray> lines = record.bytes.split('\n');
    // Four lines each ended by a newline split into five pieces, the last one empty. A record cut
    // before its final newline gives fewer pieces or a last one with text in it, and one that
    // fills the read limit may have been cut there.
    if (!record.Ok() || record.bytes.size() >= kRecordMost || lines.size() != kRecordLines + 1 || !lines.last().isEmpty())
        return std::nullopt;
    const QList<QByteArray> words = lines.at(kRecordLines - 1).split(' ');
    if (words.size() != 2 || !socketName.match(QString::fromLatin1(words.first())).hasMatch() || !words.last().startsWith('/'))
        return std::nullopt;
    return std::pair{QString::fromLatin1(words.first()), QFile::decodeName(QByteArray::fromPercentEncoding(words.last()))};
}

} // namespace

// Encoding leaves "/" as it is but turns a space into %20 and a newline into %0A, so the path can
// add neither a word nor a line to the record.
ProfileClaims::ProfileClaims(const QByteArray& socketName, const QString& profile)
    : mLine(socketName + ' ' + QFile::encodeName(profile).toPercentEncoding("/"))
{
}

QByteArray ProfileClaims::SocketName()
{
    // Padded to 16 digits because recorded() accepts no other length: 42 becomes 000000000000002a.
    return "instance-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0') + ".sock";
}

QString ProfileClaims::PathOf(const QString& base, const QByteArray& identity)
{
    // An identity holds folder names and may be long or contain "/"; 32 hex digits of its hash
    // always make one short file name.
    const QByteArray digest = QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex().left(32);
    return QDir(base).filePath(QStringLiteral("profile-") + QString::fromLatin1(digest) + QStringLiteral(".lock"));
}

QStringList ProfileClaims::PathsOf(const QString& base, const QByteArray& held, const QByteArray& reached)
{
    QStringList paths{PathOf(base, held)};
    if (!reached.isEmpty() && reached != held)
        paths << PathOf(base, reached);
    return paths;
}

QString ProfileClaims::SocketOf(const QString& path)
{
    const auto record = recorded(path);
    // The pattern in recorded() lets no "/" through, so the result stays in the claim's own
    // folder.
    return record ? QDir(QFileInfo(path).path()).filePath(record->first) : QString();
}

QStringList ProfileClaims::Reaching(const QStringList& rows, const QByteArray& identity, int boundMs)
{
    QStringList claims;
    QStringList paths;
    for (const QString& row : rows) {
        const QDir in(row);
        for (const QString& name : in.entryList({QStringLiteral("profile-*.lock")}, QDir::Files | QDir::Hidden)) {
            const QString claim = in.filePath(name);
            if (claim == PathOf(row, identity))
                continue;
            if (const auto record = recorded(claim)) {
                // Both lists grow together, so one index stands for a claim and its path in the
                // loop below.
                claims << claim;
                paths << record->second;
            }
        }
    }
    const QList<QByteArray> reached = PathLooks::Reached(paths, boundMs);
    QStringList reaching;
    for (qsizetype i = 0; i < claims.size(); ++i)
        if (reached.at(i) == identity)
            reaching << claims.at(i);
    return reaching;
}

void ProfileClaims::ClearLeftBehind(const QString& base)
{
    const int in = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return;
    // (An instance takes its claims before it listens, and one that lost its claims for a while
    // makes its socket again once it holds them.)
    QStringList named;
    for (const QString& claim : QDir(base).entryList({QStringLiteral("profile-*.lock")}, QDir::Files | QDir::Hidden))
        if (!FolderFiles::RemoveFree(in, QFile::encodeName(claim)))
            named << QFileInfo(SocketOf(QDir(base).filePath(claim))).fileName();
    // QDir lists sockets only when System is asked for.
    for (const QString& socket : QDir(base).entryList({QStringLiteral("instance-*.sock")}, QDir::System | QDir::Hidden))
        if (!named.contains(socket))
            ::unlinkat(in, QFile::encodeName(socket).constData(), 0);
    ::close(in);
}

// With no paths, nothing is tried, every claim held is let go and the outcome is Taken.
InstanceLock::Outcome ProfileClaims::Take(const QStringList& paths, QStringList* notes)
{
    for (const QString& path : paths) {
        auto claim = std::find_if(mClaims.begin(), mClaims.end(), [&path](const auto& held) { return held->Path() == path; });
        if (claim == mClaims.end())
            claim = mClaims.insert(mClaims.end(), std::make_unique<InstanceLock>(path, mLine));
        const InstanceLock::Outcome outcome = (*claim)->Renew();
        if (!(*claim)->Note().isEmpty())
            *notes << (*claim)->Note();
        // Claims taken earlier in this call, and those at old paths, stay held on this return; a
        // caller that gives up must call Clear().
        if (outcome != InstanceLock::Outcome::Taken) {
            mAt = path;
            mHolder = (*claim)->Holder();
            mHolderSocket = outcome == InstanceLock::Outcome::Held ? SocketOf(path) : QString();
            mError = (*claim)->Error();
            mErrno = (*claim)->ErrorNumber();
            return outcome;
        }
    }
    // The folders the profile no longer is: let go once the ones it is now are held.
    std::erase_if(mClaims, [&paths](const auto& held) { return !paths.contains(held->Path()); });
    return InstanceLock::Outcome::Taken;
}

} // namespace tavrin::platform
