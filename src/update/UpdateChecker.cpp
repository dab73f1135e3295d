#include "update/UpdateChecker.h"

#include "base/App.h"
#include "base/ApplicationScoped.h"
#include "widgetkit/MessageBoxes.h"
#include "widgetkit/Pictures.h"
#include "common/IOException.h"
#include "platform/RegularFile.h"
#include "platform/WholeFile.h"
#include "common/RuntimeException.h"
#include "common/TypeMismatchException.h"
#include "platform/DebugLog.h"
#include "widgetkit/ModalSeam.h"
#include "update/FileHelpers.h"
#include "update/HTTPSSocket.h"
#include "update/HTTPSocketAsync.h"
#include "update/PacketSignature.h"
#include "update/UpdateInformation.h"
#include "update/UpdateException.h"
#include "update/UpdateTexts.h"
#include "update/VersionText.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QUtf8StringView>
#include <QWidget>

namespace Updater {

namespace {

// The checkers, and the network replies they wait on, go with the application object.
QList<std::shared_ptr<UpdateChecker>>& asyncCheckers()
{
    return tavrin::ApplicationScoped<QList<std::shared_ptr<UpdateChecker>>>::Value();
}

std::shared_ptr<UpdateChecker>& applicationChecker()
{
    return tavrin::ApplicationScoped<std::shared_ptr<UpdateChecker>>::Value();
}

QString& installFolderForTests()
{
    static QString folder;
    return folder;
}

const QString kPrefMember = QStringLiteral("IgnoreVersionsPref");

} // namespace

// ---- Construction ----

std::shared_ptr<UpdateChecker> UpdateChecker::Create(const QString& prefFolder, const QString& prefFileName)
{
    // Released on the event loop when there is one: the last hold may go inside the checker's
    // own handler.
    return std::shared_ptr<UpdateChecker>(new UpdateChecker(prefFolder, prefFileName), [](UpdateChecker* checker) {
        if (QCoreApplication::instance())
            checker->deleteLater();
        else
            delete checker;
    });
}

UpdateChecker::UpdateChecker(const QString& prefFolder, const QString& prefFileName)
{
    if (prefFolder.isEmpty() || !QFileInfo(prefFolder).isDir())
        throw tavrin::IOException(QStringLiteral("The preferences folder does not exist: ") + prefFolder);
    mPrefFile = QDir(prefFolder).filePath(prefFileName);
    LoadPrefs();
}

UpdateChecker::~UpdateChecker()
{
    if (mAsyncHTTP)
        mAsyncHTTP->disconnect(this);
    mAsyncHTTP.reset();
}

void UpdateChecker::ResetForTests()
{
    applicationChecker().reset();
    asyncCheckers().clear();
    ChooseUpdateHook() = nullptr;
    installFolderForTests().clear();
}

void UpdateChecker::SetInstallFolderForTests(const QString& folder)
{
    installFolderForTests() = folder;
}

std::function<void(const std::shared_ptr<UpdateChecker>&, const UpdateChecker::Candidates&)>&
UpdateChecker::ChooseUpdateHook()
{
    static std::function<void(const std::shared_ptr<UpdateChecker>&, const Candidates&)> hook;
    return hook;
}

QList<std::shared_ptr<UpdateChecker>> UpdateChecker::AsyncCheckers()
{
    return asyncCheckers();
}

// ---- The application's check ----

std::shared_ptr<UpdateChecker> UpdateChecker::ApplicationChecker()
{
    return applicationChecker();
}

void UpdateChecker::StartApplicationCheck(const QString& prefFolder, const QString& publicKey, const QUrl& feedUrl)
{
    try {
        // The new checker reads the skipped versions before the earlier one goes.
        auto checker = Create(prefFolder, QStringLiteral("Vanu_Preferences"));
        applicationChecker() = checker;
        checker->DefaultImage = appicon256().toImage();
        checker->DefaultUseTransparency = false;
        if (publicKey.isEmpty())
            return;
        checker->ServerPublicRSAKey = publicKey;
        checker->UpdateURL = feedUrl.toString(QUrl::FullyEncoded);
        checker->ExecuteAsync();
    } catch (const tavrin::RuntimeException& error) {
        App::tracelog(QStringLiteral("ERROR: ") + error.Message() + QStringLiteral(" in Vanu.UpdateChecker.StartApplicationCheck"));
        tavrin::MessageBoxes::ShowWarning(error.Message());
    }
}

// ---- Checks ----

bool UpdateChecker::IsAllowed(qint64 bits) const
{
    if (bits == 0)
        return AllowedInteraction == 0;
    return (qint64(AllowedInteraction) & bits) == bits;
}

bool UpdateChecker::UpdateWindowIsOpen()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window->isVisible() && window->inherits("UpdateWindow"))
            return true;
    }
    return false;
}

bool UpdateChecker::OSIsSupported()
{
#ifdef Q_OS_MACOS
    return true;
#else
    // The replacement runs through bash; archives are read and unpacked with zipinfo and unzip.
    for (const char* tool : {"bash", "unzip", "zipinfo"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return false;
    }
    return true;
#endif
}

bool UpdateChecker::Precheck()
{
    if (UpdateWindowIsOpen()) {
        mResult = WindowAlreadyOpen;
        return false;
    }
    mLastError.reset();
    if (!OSIsSupported()) {
        mResult = PlatformUnsupported;
        return false;
    }
    const QString install = installFolderForTests().isEmpty() ? TrueExecutableFile() : installFolderForTests();
#ifdef Q_OS_MACOS
    // The bundle is renamed and replaced within the folder that holds it.
    const bool writeable = QFileInfo(QFileInfo(install).absolutePath()).isWritable() && IsWriteableRecursive(install);
#else
    // The script works only inside the install folder: it moves the program's own items aside
    // and the new ones in, so those items and the folder itself must be writeable.
    const bool writeable = IsWriteableRecursive(install);
#endif
    if (!writeable) {
        mResult = AppFolderNotWriteable;
        return false;
    }
    mDryRun = false;
    if (UpdateURL.trimmed().isEmpty())
        throw UpdateException(UpdateException::kErrorMissingUpdateURL(), QStringLiteral("Vanu.UpdateChecker.Precheck"));
    return true;
}

void UpdateChecker::Execute()
{
    if (Precheck())
        FetchAndProcess();
}

void UpdateChecker::ExecuteAsync()
{
    if (Precheck())
        FetchAsync();
}

HTTPSocketAsync* UpdateChecker::GetAsyncHTTPSocket()
{
    if (!mAsyncHTTP) {
        mAsyncHTTP = std::make_unique<HTTPSocketAsync>();
        connect(mAsyncHTTP.get(), &HTTPSocketAsync::PageReceived, this, &UpdateChecker::AsyncHTTP_PageReceived);
        connect(mAsyncHTTP.get(), &HTTPSocketAsync::Error, this, &UpdateChecker::AsyncHTTP_Error);
    }
    return mAsyncHTTP.get();
}

void UpdateChecker::FetchAsync()
{
    if (!AllowRedirection)
        throw UpdateException(QStringLiteral("AllowRedirection must be set to True when using asynchrous operations"),
                            QStringLiteral("Vanu.UpdateChecker.FetchAsync"));
    GetAsyncHTTPSocket()->Get(UpdateURL);
    mResult = FetchPending;
    auto& list = asyncCheckers();
    for (const auto& checker : list) {
        if (checker.get() == this)
            return;
    }
    list.append(shared_from_this());
}

void UpdateChecker::removeFromAsyncCheckers()
{
    auto& list = asyncCheckers();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).get() == this) {
            list.removeAt(i);
            return;
        }
    }
}

void UpdateChecker::AsyncHTTP_PageReceived(const QString&, qint64 status, const QByteArray& content)
{
    const auto keep = shared_from_this();
    removeFromAsyncCheckers();
    try {
        if (status == 404) {
            mResult = FeedNotFound;
            emit ExecuteAsyncComplete();
            return;
        }
        if (ProcessRaw(content)) {
            FetchAsync();
            return;
        }
    } catch (const tavrin::RuntimeException& error) {
        App::tracelog(QStringLiteral("ERROR: ") + error.Message() + QStringLiteral(" in Vanu.UpdateChecker.AsyncHTTP_PageReceived"));
        mResult = CheckFailed;
    }
    emit ExecuteAsyncComplete();
}

void UpdateChecker::AsyncHTTP_Error(QNetworkReply::NetworkError code, const QString& message)
{
    const auto keep = shared_from_this();
    removeFromAsyncCheckers();
    TransportError error{code, message};
    if (message.isEmpty())
        error.message = QStringLiteral("An exception of type QNetworkReply::NetworkError has occurred");
    mLastError = error;
    try {
        if (HandleError(message)) {
            FetchAsync();
            return;
        }
    } catch (const tavrin::RuntimeException& failure) {
        App::tracelog(QStringLiteral("ERROR: ") + failure.Message() + QStringLiteral(" in Vanu.UpdateChecker.AsyncHTTP_Error"));
        mResult = CheckFailed;
    }
    emit ExecuteAsyncComplete();
}

void UpdateChecker::FetchAndProcess()
{
    QString url = UpdateURL;
    if (AllowRedirection)
        url = HTTPSSocket().GetRedirectAddress(url, 5, 5);
    for (;;) {
        HTTPSSocket client;
        const QByteArray body = client.Get(url, 5);
        if (client.HTTPStatusCode() == 404) {
            mResult = FeedNotFound;
            return;
        }
        // No answer at all is a transport failure, reported like the asynchronous one.
        if (client.HTTPStatusCode() == 0) {
            mLastError = TransportError{QNetworkReply::UnknownNetworkError, client.ErrorString()};
            if (HandleError(client.ErrorString()))
                continue;
            return;
        }
        if (!ProcessRaw(body))
            return;
    }
}

void UpdateChecker::TestUpdate(const QByteArray& body)
{
    if (UpdateWindowIsOpen()) {
        mResult = WindowAlreadyOpen;
        return;
    }
    mDryRun = true;
    while (!ProcessUpdateData(body)) {
    }
}

bool UpdateChecker::HandleError(const QString& errorText)
{
    if (!IsAllowed(8)) {
        mResult = CheckFailed;
        return false;
    }
    QMessageBox box(QMessageBox::Warning, QString(), UpdateTexts::kErrorOccurredMessage(), QMessageBox::NoButton);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(errorText);
    QPushButton* tryAgain = box.addButton(UpdateTexts::kTryAgainButton(), QMessageBox::AcceptRole);
    box.addButton(UpdateTexts::kLaterButton(), QMessageBox::RejectRole);
    box.setDefaultButton(tryAgain);
    tavrin::ModalSeam::Exec(box);
    if (box.clickedButton() == tryAgain)
        return true;
    mResult = CheckFailed;
    return false;
}

// ---- The packet ----

bool UpdateChecker::ProcessRaw(const QByteArray& packet)
{
    if (packet.isEmpty())
        return HandleError(UpdateTexts::kErrorNoUpdateData());
    QByteArray firstLine;
    QByteArray body;
    PacketSignature::SeparatePacket(packet, firstLine, body);
    if (!firstLine.startsWith("VANU "))
        return HandleError(UpdateTexts::kErrorIncorrectPacketMarker());
    const QByteArray signature = QByteArray::fromHex(firstLine.mid(5).trimmed());
    bool verified = false;
    for (const QByteArray& form : PacketSignature::LineBreakForms(body)) {
        if (PacketSignature::Verify(form, signature, ServerPublicRSAKey)) {
            verified = true;
            break;
        }
    }
    if (!verified)
        return HandleError(UpdateTexts::kErrorIncorrectPacketSignature());
    return !ProcessUpdateData(body);
}

bool UpdateChecker::ProcessUpdateData(const QByteArray& body)
{
    mResult = NothingNewer;
    try {
        if (!QUtf8StringView(body).isValidUtf8())
            throw tavrin::RuntimeException(QStringLiteral("The release entries are not UTF-8 text"));
        QJsonArray elements;
        if (!body.trimmed().isEmpty()) {
            QJsonParseError parseError;
            const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
            if (parseError.error != QJsonParseError::NoError)
                throw tavrin::RuntimeException(parseError.errorString());
            if (document.isArray())
                elements = document.array();
            else if (!document.object().isEmpty())
                throw tavrin::TypeMismatchException(QStringLiteral("The release entries are not a list"));
        }
        const double running = mDryRun ? -1 : VersionToDouble(AppVersionString());
        bool requiredFound = false;
        Candidates candidates;
        for (const QJsonValue& element : elements) {
            if (!element.isObject())
                throw tavrin::TypeMismatchException(QStringLiteral("A release entry is not an object"));
            const QJsonObject data = element.toObject();
            const QJsonValue token = data.value(QStringLiteral("Security Token"));
            if (token.isNull() || token.isUndefined() || token.toVariant().toString().isEmpty())
                throw UpdateException(UpdateTexts::kMissingReason() + QStringLiteral(" security token"),
                                    QStringLiteral("Vanu.UpdateChecker.ProcessUpdateData"));
            auto entry = std::make_shared<UpdateInformation>(data);
            const bool only32 = QT_POINTER_SIZE == 4;
            const auto binary = only32 && Allow32bitTo64bitUpdates ? entry->PlatformBinaryAny()
                                                                   : entry->PlatformBinarySameBitness();
            if (!binary)
                continue;
            if (entry->StageCode() < AllowedStage)
                continue;
            if (!(entry->VersionAsDouble() > running))
                continue;
            const bool required = !entry->MinimumRequiredVersion.isEmpty()
                                  && VersionToDouble(entry->MinimumRequiredVersion) > running;
            requiredFound = requiredFound || required;
            if (!required && HonorIgnored && mIgnoreVersionsPref.contains(entry->Version)) {
                mResult = OnlySkippedVersions;
                continue;
            }
            candidates.append(entry);
        }
        if (candidates.isEmpty())
            return true;
        mResult = requiredFound ? MandatoryVersionFound : NewerVersionFound;
        if (IsAllowed(128) && ChooseUpdateHook())
            ChooseUpdateHook()(shared_from_this(), candidates);
        return true;
    } catch (const tavrin::RuntimeException& error) {
        tavrin::platform::DebugLog::Write(error.Message());
        QString text = UpdateTexts::kErrorBadUpdateData();
        if (!error.Message().isEmpty())
            text += QStringLiteral(" - ") + error.Message();
        return !HandleError(text);
    }
}

// ---- Skipped versions ----

QStringList UpdateChecker::ReadPrefsFile(const QString& path)
{
    const tavrin::platform::RegularFile::Content content = tavrin::platform::RegularFile::Whole(path, tavrin::platform::RegularFile::kSmallCap);
    if (content.found == tavrin::platform::RegularFile::Found::Absent)
        return {};
    if (!content.Ok())
        throw tavrin::IOException(content.reason + QStringLiteral(": ") + path);
    const QByteArray& bytes = content.bytes;
    if (bytes.trimmed().isEmpty())
        return {};
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw tavrin::RuntimeException(QStringLiteral("The update preferences are not a JSON object: ") + path);
    const QJsonValue member = document.object().value(kPrefMember);
    if (member.isUndefined() || (member.isObject() && member.toObject().isEmpty()))
        return {};
    if (!member.isArray())
        throw tavrin::TypeMismatchException(kPrefMember + QStringLiteral(" is not a list"));
    QStringList versions;
    for (const QJsonValue& value : member.toArray()) {
        if (value.isDouble())
            versions << QString::number(value.toDouble());
        else
            versions << value.toVariant().toString();
    }
    return versions;
}

void UpdateChecker::LoadPrefs()
{
    mIgnoreVersionsPref = ReadPrefsFile(mPrefFile);
}

void UpdateChecker::SavePrefs() const
{
    const QJsonObject object{{kPrefMember, QJsonArray::fromStringList(mIgnoreVersionsPref)}};
    QString error;
    if (!tavrin::WholeFile::Write(mPrefFile, QJsonDocument(object).toJson(QJsonDocument::Indented), &error))
        throw tavrin::IOException(QStringLiteral("The update preferences cannot be written: ") + error, 0, mPrefFile);
}

void UpdateChecker::IgnoreVersion(const QString& version)
{
    if (version.isEmpty())
        return;
    // Another checker may have skipped versions since this one read the file.
    try {
        for (const QString& skipped : ReadPrefsFile(mPrefFile)) {
            if (!mIgnoreVersionsPref.contains(skipped))
                mIgnoreVersionsPref.append(skipped);
        }
    } catch (const tavrin::RuntimeException& error) {
        App::tracelog(QStringLiteral("ERROR: ") + error.Message() + QStringLiteral(" in Vanu.UpdateChecker.IgnoreVersion"));
    }
    if (!mIgnoreVersionsPref.contains(version))
        mIgnoreVersionsPref.append(version);
    SavePrefs();
}

void UpdateChecker::ResetIgnored()
{
    mIgnoreVersionsPref.clear();
    SavePrefs();
}

} // namespace Updater
