/*
 * Turns one JSON element of the update feed into a release entry, checks it, picks the archive for
 * the running build and writes the entry back to JSON. Release notes and picture each have a
 * socket, made on first use and then reused; the answer reaches a slot that stores the result and
 * emits a signal, or leaves the entry as it was when the answer is unusable. The archives sit in
 * one map under platform keys, which reading, checking, export and selection share. Fields and
 * computed values are also described as named properties with getters and setters.
 */
#include "update/UpdateInformation.h"

#include "common/TypeMismatchException.h"
#include "update/HTTPSocketAsync.h"
#include "update/UpdateException.h"
#include "update/UpdateTexts.h"
#include "update/VersionText.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace Updater {

namespace {

// The system is fixed when the program is compiled, so entries are matched against the platform of
// this build. The Mac has one archive for both bitnesses, which makes PlatformBinary32bit and
// PlatformBinary64bit return the same object there.
QString platformKey(bool bits64)
{
#if defined(Q_OS_MACOS)
    Q_UNUSED(bits64);
    return QStringLiteral("MacBinary");
#elif defined(Q_OS_WIN)
    return bits64 ? QStringLiteral("WindowsBinary64bit") : QStringLiteral("WindowsBinary");
#else
    return bits64 ? QStringLiteral("LinuxBinary64bit") : QStringLiteral("LinuxBinary");
#endif
}

// Only the first three letters count, so "WindowsBinary" and "WindowsBinary64bit" both give
// "Windows". IsInvalid passes the names from BinaryNames, which all carry one of the three
// prefixes; a name added there with another prefix would make the validity check throw.
QString platformLabel(const QString& key)
{
    const QString start = key.left(3);
    if (start == QLatin1String("Mac"))
        return QStringLiteral("Mac");
    if (start == QLatin1String("Win"))
        return QStringLiteral("Windows");
    if (start == QLatin1String("Lin"))
        return QStringLiteral("Linux");
    throw UpdateException(QStringLiteral("Unknown platform"), QStringLiteral("Vanu.UpdateInformation.IsInvalid"));
}

} // namespace

UpdateInformation::UpdateInformation(QObject* parent) : Information(parent) {}

// The delegated constructor has finished before this body runs, so when the body throws, the
// destructor still runs and drops any fetch already started.
UpdateInformation::UpdateInformation(const QJsonObject& data, QObject* parent) : UpdateInformation(parent)
{
    JSONToProperties(data, *this);
    for (const QString& key : BinaryNames()) {
        // A missing key only means that the release has no archive for that platform. A key that
        // is present must hold an object: even a JSON null is refused.
        const auto member = data.constFind(key);
        if (member == data.constEnd())
            continue;
        if (!member->isObject())
            throw tavrin::TypeMismatchException(key + QStringLiteral(" is not an object"));
        mBinaries.insert(key, std::make_shared<BinaryInformation>(BinaryNeedsExecutableName(key), member->toObject()));
    }
}

// The clone gets no parent, whatever the source has, because CloneRecord puts it under a shared
// pointer and a parent would delete it a second time.
UpdateInformation::UpdateInformation(const Information& source) : Information(nullptr)
{
    CloneFrom(source);
}

// Each socket is disconnected before it is destroyed, so nothing it emits while going down can
// reach a slot of this half-destroyed object.
UpdateInformation::~UpdateInformation()
{
    // A fetch still under way is abandoned with its socket.
    if (ImageSocket)
        ImageSocket->disconnect(this);
    ImageSocket.reset();
    if (ReleaseNotesSocket)
        ReleaseNotesSocket->disconnect(this);
    ReleaseNotesSocket.reset();
}

InformationPtr UpdateInformation::CloneRecord() const
{
    // The cast selects the clone constructor. Without it the argument would match the copy
    // constructor, which is deleted because QObject cannot be copied.
    return std::make_shared<UpdateInformation>(static_cast<const Information&>(*this));
}

QString UpdateInformation::noInfoHTML()
{
    static const QString text = QStringLiteral("<b>") + UpdateTexts::kNoUpdateInfoMessage() + QStringLiteral("</b>");
    return text;
}

// ---- Release notes ----

void UpdateInformation::SetReleaseNotes(const QString& value)
{
    mReleaseNotes = value;
    // Text fetched for earlier notes must go, since DisplayReleaseNotes prefers it to the stored
    // notes.
    mReleaseNotesFromURL.clear();
    // An address at the very start, as a line of its own or inside an HTML comment.
    static const QRegularExpression splitter(QStringLiteral(
        "(?mi-Us)\\A\\x20*(?|(?:(http[^\\s]+)\\x20*\\R)|(?:<!--\\s*(http[^\\s]*)\\s*-->))([\\s\\S]*)"));
    // The branch reset group (?|...) puts the address in capture 1 for both forms, and capture 2
    // takes all that follows. The plain form needs a line break after the address, so notes that
    // consist of an address alone, with no line break, do not match and are kept as text.
    const QRegularExpressionMatch match = splitter.match(value);
    if (match.hasMatch()) {
        const QString address = match.captured(1).trimmed();
        const QString rest = match.captured(2).trimmed();
        // Connected once, when the socket is made. Connecting on each call would run the slot
        // several times for one answer.
        if (!ReleaseNotesSocket) {
            ReleaseNotesSocket = std::make_unique<HTTPSocketAsync>();
            connect(ReleaseNotesSocket.get(), &HTTPSocketAsync::PageReceived, this,
                    &UpdateInformation::ReleaseNotesSocket_PageReceived);
        }
        ReleaseNotesSocket->Get(address);
        // The rest is what DisplayReleaseNotes shows until the page arrives, and what stays if the
        // fetch brings nothing usable. It may be empty: the no-information text is put in only for
        // notes without an address.
        mReleaseNotes = rest;
        return;
    }
    if (value.trimmed().isEmpty())
        mReleaseNotes = noInfoHTML();
}

QString UpdateInformation::DisplayReleaseNotes() const
{
    return mReleaseNotesFromURL.isEmpty() ? mReleaseNotes : mReleaseNotesFromURL;
}

void UpdateInformation::ReleaseNotesSocket_PageReceived(const QString&, qint64 status, const QByteArray& content)
{
    // An unusable answer emits no signal and leaves the stored notes on display.
    if (status == 404 || content.trimmed().isEmpty())
        return;
    static const QRegularExpression charsetFinder(QStringLiteral("<meta charset *= *[\"']([^\"']+)"),
                                                  QRegularExpression::CaseInsensitiveOption);
    // Latin-1 maps every byte to one character, so the ASCII charset declaration can be found
    // before the real encoding is known.
    const QString declared = charsetFinder.match(QString::fromLatin1(content)).captured(1).trimmed();
    QString text;
    // A declared charset that Qt does not know leaves the decoder invalid, and the page is then
    // read as UTF-8, as it is when nothing is declared.
    QStringDecoder decoder(declared.isEmpty() ? "UTF-8" : declared.toLatin1().constData());
    if (!declared.isEmpty() && decoder.isValid())
        text = decoder.decode(content);
    else
        text = QString::fromUtf8(content);
    if (text.trimmed().isEmpty())
        return;
    mReleaseNotesFromURL = text;
    emit ReleaseNotesReceived();
}

// ---- Picture ----

QImage UpdateInformation::Image()
{
    // Once a picture has arrived it is kept, and later calls neither fetch again nor look at
    // ImageURL.
    if (!mImage.isNull())
        return mImage;
    const QString address = ImageURL.trimmed();
    if (address.isEmpty())
        return {};
    try {
        if (!ImageSocket) {
            ImageSocket = std::make_unique<HTTPSocketAsync>();
            connect(ImageSocket.get(), &HTTPSocketAsync::PageReceived, this, &UpdateInformation::ImageSocket_PageReceived);
        }
        ImageSocket->Get(address);
    } catch (...) {
        // The picture is optional, so a fetch that cannot be started leaves the entry without one
        // instead of failing the caller.
        mImage = QImage();
    }
    return mImage;
}

QSize UpdateInformation::ImageDisplaySize() const
{
    if (mImage.isNull())
        return {};
    // A scale of zero or less counts as 1, which also rules out a division by zero. With scale 2,
    // a picture of 301 by 200 pixels is laid out at 150 by 100.
    const qint64 scale = ImageScale > 1 ? ImageScale : 1;
    return QSize(int(mImage.width() / scale), int(mImage.height() / scale));
}

void UpdateInformation::ImageSocket_PageReceived(const QString&, qint64 status, const QByteArray& content)
{
    if (status == 404 || content.isEmpty())
        return;
    QImage decoded;
    if (!decoded.loadFromData(content))
        return;   // not a picture: the entry stays without one
    // The ratio is set from ImageScale as it stands when the picture arrives; a later change of
    // the field reaches ImageDisplaySize but not this picture.
    if (ImageScale > 1)
        decoded.setDevicePixelRatio(qreal(ImageScale));
    mImage = decoded;
    emit ImageReceived();
}

// ---- Binaries ----

QStringList UpdateInformation::BinaryNames()
{
    // The order decides which broken archive IsInvalid reports first. A key outside this list can
    // be stored in the map, but is neither checked nor exported.
    return {QStringLiteral("MacBinary"), QStringLiteral("WindowsBinary"), QStringLiteral("LinuxBinary"),
            QStringLiteral("WindowsBinary64bit"), QStringLiteral("LinuxBinary64bit")};
}

bool UpdateInformation::BinaryNeedsExecutableName(const QString& key)
{
    return key.left(3) != QLatin1String("Mac");
}

std::shared_ptr<BinaryInformation> UpdateInformation::FetchBinary(const QString& key)
{
    // A key without an archive gets a new one, which is stored at once. Asking is therefore not
    // free of effects: the new entry is then checked by IsInvalid and exported by ConvertToJSON
    // until RemoveBinary takes it out.
    auto it = mBinaries.find(key);
    if (it == mBinaries.end())
        it = mBinaries.insert(key, std::make_shared<BinaryInformation>(BinaryNeedsExecutableName(key)));
    return it.value();
}

void UpdateInformation::RemoveBinary(const QString& key)
{
    mBinaries.remove(key);
}

std::shared_ptr<BinaryInformation> UpdateInformation::PlatformBinary32bit() const
{
    return mBinaries.value(platformKey(false));
}

std::shared_ptr<BinaryInformation> UpdateInformation::PlatformBinary64bit() const
{
    return mBinaries.value(platformKey(true));
}

std::shared_ptr<BinaryInformation> UpdateInformation::PlatformBinaryAny() const
{
    const auto bits32 = PlatformBinary32bit();
    const auto bits64 = PlatformBinary64bit();
    if (!bits32 && !bits64)
        return nullptr;
    if (bits32 && !bits64)
        return bits32;
    // Here a 64-bit archive exists, and it wins over a 32-bit one whatever the bitness of the
    // running program. Use PlatformBinarySameBitness where the two must agree.
    return bits64;
}

std::shared_ptr<BinaryInformation> UpdateInformation::PlatformBinarySameBitness() const
{
    // The pointer size is that of this build, not of the system: a 32-bit program on a 64-bit
    // system gets the 32-bit archive.
    return QT_POINTER_SIZE == 8 ? PlatformBinary64bit() : PlatformBinary32bit();
}

qint64 UpdateInformation::StageCode() const
{
    static const QRegularExpression letter(QStringLiteral("[dab]"), QRegularExpression::CaseInsensitiveOption);
    // The first matching letter anywhere in the text decides, in either case: "1.2b4" gives b and
    // so 2, while "1.2" and "1.3.4 (232)" give no letter and count as final.
    const QString found = letter.match(Version).captured(0).toLower();
    if (found == QLatin1String("d"))
        return 0;
    if (found == QLatin1String("a"))
        return 1;
    if (found == QLatin1String("b"))
        return 2;
    return 3;
}

double UpdateInformation::VersionAsDouble() const
{
    return VersionToDouble(Version);
}

// ---- Validity and export ----

bool UpdateInformation::IsInvalid(QString& reason)
{
    static const QRegularExpression versionForm(
        QStringLiteral("(?mi-Us)\\A\\d+(\\.\\d+){0,2}(?:[dab]\\d+|\\x20\\(\\d+\\))?\\z"));
    if (!versionForm.match(Version).hasMatch()) {
        reason = UpdateTexts::kVersionMustBeInFormReason()
                 + QStringLiteral(": 1, 1.2, 1.2.3, 1.2d4, 1.2a4, 1.2b4, 1.2.4b4, 1.3.4 (232), etc.");
        return true;
    }
    if (AppName.trimmed().isEmpty()) {
        reason = UpdateTexts::kMissingAppNameReason();
        return true;
    }
    // The labels are built in step with the keys, so one index serves both lists.
    const QStringList keys = BinaryNames();
    QStringList labels;
    for (const QString& key : keys)
        labels << platformLabel(key);
    for (qsizetype i = 0; i < keys.size(); ++i) {
        // A platform without an archive is no error here, so an entry with no archives at all
        // passes. The check stops at the first invalid one, and its own reason is added to the
        // message.
        const auto binary = mBinaries.value(keys.at(i));
        if (binary && !binary->IsValid()) {
            reason = labels.at(i) + QLatin1Char(' ') + UpdateTexts::kBinaryInfoInvalidReason() + QStringLiteral(": ")
                     + binary->InvalidReason();
            return true;
        }
    }
    return false;
}

// Platforms without an archive are left out, which the JSON constructor reads back as absent.
// Writing null for them would make it throw.
QJsonObject UpdateInformation::ConvertToJSON() const
{
    QJsonObject json = Information::ConvertToJSON();
    for (const QString& key : BinaryNames()) {
        if (const auto binary = mBinaries.value(key))
            json.insert(key, binary->ToJSON());
    }
    return json;
}

// Each getter and setter works on the record passed to it, not on the one that built the list. The
// record must be an UpdateInformation, because the casts below are not checked.
QList<PropertyInfo> UpdateInformation::Properties() const
{
    using Self = UpdateInformation;
    auto self = [](const Information& r) -> const Self& { return static_cast<const Self&>(r); };
    auto mutableSelf = [](Information& r) -> Self& { return static_cast<Self&>(r); };
    auto make = [](const QString& name, const QString& type, bool computed, bool writable, bool isPublic,
                   std::function<QVariant(const Information&)> get, std::function<void(Information&, const QVariant&)> set) {
        PropertyInfo property;
        property.name = name;
        property.typeName = type;
        property.computed = computed;
        property.writable = writable;
        property.isPublic = isPublic;
        property.get = std::move(get);
        property.set = std::move(set);
        return property;
    };
    // The lambdas stored in the list copy the field pointer and the cast helpers, so they stay
    // valid after this method returns. The reference capture here serves only calls made while the
    // list is built.
    auto text = [&](const QString& name, QString Self::*field, bool isPublic = true) {
        return make(name, QStringLiteral("String"), false, true, isPublic,
                    [field, self](const Information& r) { return QVariant(self(r).*field); },
                    [field, mutableSelf](Information& r, const QVariant& v) { mutableSelf(r).*field = v.toString(); });
    };
    auto flag = [&](const QString& name, bool Self::*field) {
        return make(name, QStringLiteral("Boolean"), false, true, true,
                    [field, self](const Information& r) { return QVariant(self(r).*field); },
                    [field, mutableSelf](Information& r, const QVariant& v) { mutableSelf(r).*field = v.toBool(); });
    };
    auto readOnly = [&](const QString& name, const QString& type, std::function<QVariant(const Information&)> get) {
        return make(name, type, true, false, true, std::move(get), nullptr);
    };
    // A missing archive becomes an invalid QVariant instead of one that holds a null pointer.
    auto binary = [](const std::shared_ptr<BinaryInformation>& b) {
        return b ? QVariant::fromValue(InformationPtr(b)) : QVariant();
    };

    // Inherited properties come first. Reading "Image" can start a fetch, and writing
    // "ReleaseNotes" goes through SetReleaseNotes, which can too. The non-public "mReleaseNotes"
    // and "mReleaseNotesFromURL" write the fields directly, so stored values can be put back
    // without a request.
    QList<PropertyInfo> list = Information::Properties();
    list << text(QStringLiteral("AppName"), &Self::AppName)
         << readOnly(QStringLiteral("DisplayReleaseNotes"), QStringLiteral("String"),
                     [self](const Information& r) { return QVariant(self(r).DisplayReleaseNotes()); })
         << readOnly(QStringLiteral("Image"), QStringLiteral("Picture"),
                     [self](const Information& r) { return QVariant(const_cast<Self&>(self(r)).Image()); })
         << make(QStringLiteral("ImageScale"), QStringLiteral("Int64"), false, true, true,
                 [self](const Information& r) { return QVariant(self(r).ImageScale); },
                 [mutableSelf](Information& r, const QVariant& v) { mutableSelf(r).ImageScale = v.toLongLong(); })
         << text(QStringLiteral("ImageURL"), &Self::ImageURL)
         << make(QStringLiteral("mBinaries"), QStringLiteral("Dictionary"), false, true, false,
                 [self](const Information& r) {
                     // The map carries the shared pointers themselves, so whoever receives it sees
                     // the same archive objects, not copies.
                     QVariantMap map;
                     for (auto it = self(r).mBinaries.cbegin(); it != self(r).mBinaries.cend(); ++it)
                         map.insert(it.key(), QVariant::fromValue(InformationPtr(it.value())));
                     return QVariant(map);
                 },
                 [mutableSelf](Information& r, const QVariant& v) {
                     auto& binaries = mutableSelf(r).mBinaries;
                     // Setting replaces the whole map. Values that are not a BinaryInformation are
                     // dropped without an error.
                     binaries.clear();
                     const QVariantMap map = v.toMap();
                     for (auto it = map.cbegin(); it != map.cend(); ++it) {
                         if (auto b = std::dynamic_pointer_cast<BinaryInformation>(it.value().value<InformationPtr>()))
                             binaries.insert(it.key(), b);
                     }
                 })
         << make(QStringLiteral("mImage"), QStringLiteral("Picture"), false, true, false,
                 [self](const Information& r) { return self(r).mImage.isNull() ? QVariant() : QVariant(self(r).mImage); },
                 [mutableSelf](Information& r, const QVariant& v) { mutableSelf(r).mImage = v.value<QImage>(); })
         << text(QStringLiteral("MinimumRequiredVersion"), &Self::MinimumRequiredVersion)
         << text(QStringLiteral("mReleaseNotes"), &Self::mReleaseNotes, false)
         << text(QStringLiteral("mReleaseNotesFromURL"), &Self::mReleaseNotesFromURL, false)
         << readOnly(QStringLiteral("PlatformBinary32bit"), QStringLiteral("Information"),
                     [self, binary](const Information& r) { return binary(self(r).PlatformBinary32bit()); })
         << readOnly(QStringLiteral("PlatformBinary64bit"), QStringLiteral("Information"),
                     [self, binary](const Information& r) { return binary(self(r).PlatformBinary64bit()); })
         << readOnly(QStringLiteral("PlatformBinaryAny"), QStringLiteral("Information"),
                     [self, binary](const Information& r) { return binary(self(r).PlatformBinaryAny()); })
         << readOnly(QStringLiteral("PlatformBinarySameBitness"), QStringLiteral("Information"),
                     [self, binary](const Information& r) { return binary(self(r).PlatformBinarySameBitness()); })
         << make(QStringLiteral("ReleaseNotes"), QStringLiteral("String"), true, true, true,
                 [self](const Information& r) { return QVariant(self(r).ReleaseNotes()); },
                 [mutableSelf](Information& r, const QVariant& v) { mutableSelf(r).SetReleaseNotes(v.toString()); })
         << readOnly(QStringLiteral("ReleaseNotesFromURL"), QStringLiteral("String"),
                     [self](const Information& r) { return QVariant(self(r).ReleaseNotesFromURL()); })
         << flag(QStringLiteral("RequiresPayment"), &Self::RequiresPayment)
         << readOnly(QStringLiteral("StageCode"), QStringLiteral("Int64"),
                     [self](const Information& r) { return QVariant(self(r).StageCode()); })
         << readOnly(QStringLiteral("ToJSON"), QStringLiteral("JSONItem"),
                     [self](const Information& r) { return QVariant(self(r).ToJSON()); })
         << flag(QStringLiteral("UseTransparency"), &Self::UseTransparency)
         << text(QStringLiteral("Version"), &Self::Version)
         << readOnly(QStringLiteral("VersionAsDouble"), QStringLiteral("Double"),
                     [self](const Information& r) { return QVariant(self(r).VersionAsDouble()); });
    return list;
}

} // namespace Updater
