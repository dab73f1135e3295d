#include "platform/FolderIcon.h"

#include "platform/ChildDescriptors.h"
#include "platform/PrivateFiles.h"
#include "platform/SpecialFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <utility>

namespace tavrin::platform {

namespace {

QList<FolderIcon::Call>*& Recorder()
{
    static QList<FolderIcon::Call>* recorder = nullptr;
    return recorder;
}

FolderIcon::PictureResolver& Resolver()
{
    static FolderIcon::PictureResolver resolver;
    return resolver;
}

QString DefaultPictureFile(const QString& pictureName)
{
    static const QStringList folders{QStringLiteral(":/pictures/"), QStringLiteral(":/images/"), QStringLiteral(":/")};
    static const QStringList suffixes{QStringLiteral(".png"), QStringLiteral(".svg")};
    for (const QString& folder : folders) {
        for (const QString& suffix : suffixes) {
            const QString resource = folder + pictureName + suffix;
            if (!QFileInfo::exists(resource))
                continue;
            const QString cacheDir = QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                                         .filePath(QStringLiteral("folder-icons"));
            if (!PrivateFiles::MakeFolder(cacheDir))
                return QString();
            const QString target = QDir(cacheDir).filePath(pictureName + suffix);
            QFile::remove(target);
            if (!QFile::copy(resource, target))
                return QString();
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
            return target;
        }
    }
    return QString();
}

// The icon is cosmetic and its outcome is not looked at, so gio runs on its own and never holds
// up the event loop; what it prints is kept from the terminal.
QString Gio()
{
    return QStandardPaths::findExecutable(QStringLiteral("gio"));
}

// Whether this desktop keeps custom icons: gio stores them as file metadata, which only a
// running metadata service can write. Asked once; commands wait for the answer.
enum class Support { Unknown, Asking, Yes, No };

struct GioState {
    Support support = Support::Unknown;
    QList<QStringList> waiting;
};

GioState& State()
{
    static GioState state;
    return state;
}

QProcess* StartQuietly(const QString& gio, const QStringList& arguments)
{
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    ChildDescriptors::Apply(*process);
    process->start(gio, arguments);
    return process;
}

void Answered(const QString& gio, bool supported)
{
    GioState& state = State();
    if (state.support != Support::Asking)
        return;
    state.support = supported ? Support::Yes : Support::No;
    const QList<QStringList> waiting = std::exchange(state.waiting, {});
    if (!supported)
        return;
    for (const QStringList& arguments : waiting)
        StartQuietly(gio, arguments);
}

void RunGio(const QString& folderPath, const QStringList& arguments)
{
    const QString gio = Gio();
    if (gio.isEmpty())
        return;
    GioState& state = State();
    switch (state.support) {
    case Support::No:
        return;
    case Support::Yes:
        StartQuietly(gio, arguments);
        return;
    case Support::Asking:
        state.waiting.append(arguments);
        return;
    case Support::Unknown:
        break;
    }
    state.support = Support::Asking;
    state.waiting.append(arguments);
    // Asked of the folder, or of the home folder when it is not there: gio fails on a missing
    // folder, which must not read as "not kept" for the whole session.
    const QString about = QFileInfo(folderPath).isDir() ? folderPath : SpecialFolders::Home();
    QProcess* ask = StartQuietly(gio, {QStringLiteral("info"), QStringLiteral("--query-writable"), about});
    QObject::connect(ask, &QProcess::finished, ask, [ask, gio](int code, QProcess::ExitStatus status) {
        const QString answer = QString::fromLocal8Bit(ask->readAll());
        // The namespaces gio may write are listed one a line after this heading.
        const qsizetype namespaces = answer.indexOf(QLatin1String("Writable attribute namespaces:"));
        const bool supported = status == QProcess::NormalExit && code == 0 && namespaces >= 0
                               && answer.mid(namespaces).contains(QRegularExpression(QStringLiteral("\\n\\s*metadata\\b")));
        Answered(gio, supported);
    });
    QObject::connect(ask, &QProcess::errorOccurred, ask, [gio](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            Answered(gio, false);
    });
}

} // namespace

void FolderIcon::SetCustomIcon(const QString& folderPath, const QString& pictureName)
{
    if (Recorder()) {
        Recorder()->append({folderPath, pictureName});
        return;
    }
    // Not even the picture is looked up where no command would run.
    if (Gio().isEmpty() || State().support == Support::No)
        return;
    const QString file = Resolver() ? Resolver()(pictureName) : DefaultPictureFile(pictureName);
    if (file.isEmpty())
        return;
    RunGio(folderPath, {QStringLiteral("set"), folderPath, QStringLiteral("metadata::custom-icon"),
                        QUrl::fromLocalFile(file).toString()});
}

void FolderIcon::RemoveCustomIcon(const QString& folderPath)
{
    if (Recorder()) {
        Recorder()->append({folderPath, QString()});
        return;
    }
    RunGio(folderPath, {QStringLiteral("set"), QStringLiteral("-t"), QStringLiteral("unset"), folderPath,
                        QStringLiteral("metadata::custom-icon")});
}

void FolderIcon::SetPictureResolver(PictureResolver resolver)
{
    Resolver() = std::move(resolver);
}

void FolderIcon::SetRecorderForTests(QList<Call>* recorder)
{
    Recorder() = recorder;
}

std::optional<bool> FolderIcon::CustomIconsKept()
{
    switch (State().support) {
    case Support::Yes: return true;
    case Support::No: return false;
    default: return std::nullopt;
    }
}

void FolderIcon::ForgetSupportForTests()
{
    State() = GioState{};
}

} // namespace tavrin::platform
