#pragma once

#include "update/BinaryInformation.h"

#include <QImage>
#include <QMap>
#include <QSize>
#include <QStringList>

#include <memory>

namespace Updater {

class HTTPSocketAsync;

// One release entry of the update feed: a released version with its notes, picture, payment flag
// and one archive per platform and bitness. Notes that begin with an address (a first line of
// their own, or an HTML comment) are fetched in the background as soon as they are set; the
// picture is fetched the first time it is asked for. ReleaseNotesReceived and ImageReceived tell
// of each arrival.
class UpdateInformation : public Information {
    Q_OBJECT
public:
    explicit UpdateInformation(QObject* parent = nullptr);
    // The feed element's members by name; binaries under the five binary keys.
    explicit UpdateInformation(const QJsonObject& data, QObject* parent = nullptr);
    // The clone constructor.
    explicit UpdateInformation(const Information& source);
    ~UpdateInformation() override;

    QString AppName;
    QString Version;
    QString MinimumRequiredVersion;
    QString ImageURL;
    qint64 ImageScale = 1;
    bool UseTransparency = true;
    bool RequiresPayment = false;

    QString ReleaseNotes() const { return mReleaseNotes; }
    void SetReleaseNotes(const QString& value);
    QString ReleaseNotesFromURL() const { return mReleaseNotesFromURL; }
    // The fetched notes once they arrived, else the stored notes: what the window shows.
    QString DisplayReleaseNotes() const;
    // The fetched picture; null until it arrived (each call before then starts a fetch). With an
    // ImageScale above 1 its device pixel ratio is the scale.
    QImage Image();
    // The size at which the picture is laid out: its pixels divided by ImageScale (whole numbers).
    QSize ImageDisplaySize() const;

    // The binary keys in order: "MacBinary", "WindowsBinary", "LinuxBinary", "WindowsBinary64bit",
    // "LinuxBinary64bit".
    static QStringList BinaryNames();
    static bool BinaryNeedsExecutableName(const QString& key);
    QMap<QString, std::shared_ptr<BinaryInformation>>& Binaries() { return mBinaries; }
    const QMap<QString, std::shared_ptr<BinaryInformation>>& Binaries() const { return mBinaries; }
    std::shared_ptr<BinaryInformation> FetchBinary(const QString& key);
    void RemoveBinary(const QString& key);

    // The archive for the running system in that bitness, or none.
    std::shared_ptr<BinaryInformation> PlatformBinary32bit() const;
    std::shared_ptr<BinaryInformation> PlatformBinary64bit() const;
    std::shared_ptr<BinaryInformation> PlatformBinaryAny() const;
    std::shared_ptr<BinaryInformation> PlatformBinarySameBitness() const;
    // 0 development, 1 alpha, 2 beta, 3 final, from the first d, a or b in Version.
    qint64 StageCode() const;
    // Throws Updater::UpdateException for a version that is not a version text.
    double VersionAsDouble() const;

    QJsonObject ConvertToJSON() const override;
    QJsonObject ToJSON() const { return ConvertToJSON(); }

    QString FullClassName() const override { return QStringLiteral("Vanu.UpdateInformation"); }
    QList<PropertyInfo> Properties() const override;
    InformationPtr CloneRecord() const override;

    // "<b>" + the no-information text + "</b>", taken once per process.
    static QString noInfoHTML();

signals:
    void ReleaseNotesReceived();
    void ImageReceived();

protected:
    bool IsInvalid(QString& reason) override;

private:
    void ReleaseNotesSocket_PageReceived(const QString& url, qint64 status, const QByteArray& content);
    void ImageSocket_PageReceived(const QString& url, qint64 status, const QByteArray& content);

    QMap<QString, std::shared_ptr<BinaryInformation>> mBinaries;
    QString mReleaseNotes;
    QString mReleaseNotesFromURL;
    QImage mImage;
    std::unique_ptr<HTTPSocketAsync> ReleaseNotesSocket;
    std::unique_ptr<HTTPSocketAsync> ImageSocket;
};

} // namespace Updater
