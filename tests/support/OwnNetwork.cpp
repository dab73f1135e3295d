#include "support/OwnNetwork.h"

#include "single/RuntimeFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Set in the copy.
constexpr char kInside[] = "TAVRIN_TEST_OWN_NETWORK";
constexpr char kRange[] = "/proc/sys/net/ipv4/ip_local_port_range";

// root makes the network alone; anyone else a user namespace around it, as root there or as
// himself.
QStringList unshareArguments(bool asThisUser = false)
{
    if (::geteuid() == 0)
        return {QStringLiteral("--net")};
    return {QStringLiteral("--user"), asThisUser ? QStringLiteral("--map-current-user") : QStringLiteral("--map-root-user"),
            QStringLiteral("--net")};
}

} // namespace

bool OwnNetwork::Inside()
{
    return qEnvironmentVariableIsSet(kInside);
}

QString OwnNetwork::Refusal()
{
    static const QString refusal = [] {
        QProcess probe;
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(QStringLiteral("unshare"),
                    unshareArguments()
                        << QStringLiteral("sh") << QStringLiteral("-c")
                        << QStringLiteral("echo 45000 45000 > %1").arg(QLatin1String(kRange)));
        const bool ran = probe.waitForFinished(10000);
        if (ran && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return QString();
        return QStringLiteral("no network of its own with a settable local port range can be made here: ")
               + (ran ? QString::fromLocal8Bit(probe.readAll()).trimmed() : probe.errorString());
    }();
    return refusal;
}

bool OwnNetwork::RunCurrentTest(QByteArray& output, bool asThisUser)
{
    QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        function += QLatin1Char(':') + QString::fromLocal8Bit(QTest::currentDataTag());
    QProcess copy;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kInside), QStringLiteral("1"));
    // A plain user is root in the namespace around the copy, where the real root, who owns the
    // shared temporary folder, shows as nobody: the application keeps nothing in a folder so owned.
    // A folder of the user's own holds the row of private folders there in place of /tmp.
    QTemporaryDir runtime(QStringLiteral("/tmp/tavrin-net-XXXXXX"));
    if (::geteuid() != 0 && !asThisUser && runtime.isValid())
        environment.insert(QLatin1String(tavrin::platform::RuntimeFolder::kRootForTests), runtime.path());
    copy.setProcessEnvironment(environment);
    copy.setProcessChannelMode(QProcess::MergedChannels);
    copy.start(QStringLiteral("unshare"), unshareArguments(asThisUser) << QCoreApplication::applicationFilePath() << function);
    const bool ended = copy.waitForFinished(90000);
    output = copy.readAll();
    if (!ended) {
        copy.kill();
        copy.waitForFinished();
        output += "\n(the copy in a network of its own did not end)";
        return false;
    }
    return copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0 && !output.contains("SKIP");
}

bool OwnNetwork::BringLoopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ifreq request {};
    qstrncpy(request.ifr_name, "lo", IFNAMSIZ);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

bool OwnNetwork::SetLocalPorts(quint16 first, quint16 last)
{
    QFile range(QString::fromLatin1(kRange));
    return range.open(QIODevice::WriteOnly) && range.write(QByteArray::number(first) + ' ' + QByteArray::number(last) + '\n') > 0
           && range.flush();
}
