#include "single/ProfileClaims.h"

#include "platform/RegularFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace tavrin::platform {

namespace {

// A claim's record: who holds it (three lines), then the folder of the row it listens in; one
// longer than this is not whole.
constexpr qint64 kRecordMost = 1024;
constexpr qsizetype kRecordLines = 4;

} // namespace

ProfileClaims::ProfileClaims(const QByteArray& listensIn)
    : mLine(listensIn)
{
}

QString ProfileClaims::PathOf(const QString& base, const QByteArray& identity)
{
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

QString ProfileClaims::ListensIn(const QString& path)
{
    static const QRegularExpression folderName(QStringLiteral("^tavrin-[0-9a-f]{16}$"));
    const RegularFile::Content record = RegularFile::Read(path, kRecordMost);
    const QList<QByteArray> lines = record.bytes.split('\n');
    if (!record.Ok() || record.bytes.size() >= kRecordMost || lines.size() != kRecordLines + 1 || !lines.last().isEmpty()
        || !folderName.match(QString::fromLatin1(lines.at(kRecordLines - 1))).hasMatch())
        return {};
    return QDir(QFileInfo(path).path()).filePath(QString::fromLatin1(lines.at(kRecordLines - 1)));
}

InstanceLock::Outcome ProfileClaims::Take(const QStringList& paths, QStringList* notes)
{
    for (const QString& path : paths) {
        auto claim = std::find_if(mClaims.begin(), mClaims.end(), [&path](const auto& held) { return held->Path() == path; });
        if (claim == mClaims.end())
            claim = mClaims.insert(mClaims.end(), std::make_unique<InstanceLock>(path, mLine));
        const InstanceLock::Outcome outcome = (*claim)->Renew();
        if (!(*claim)->Note().isEmpty())
            *notes << (*claim)->Note();
        if (outcome != InstanceLock::Outcome::Taken) {
            mAt = path;
            mHolder = (*claim)->Holder();
            mHolderFolder = outcome == InstanceLock::Outcome::Held ? ListensIn(path) : QString();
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
