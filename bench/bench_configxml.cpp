// What the start-up's reads of config.xml cost against one plain pass over the same bytes, for a
// file with one huge comment, one huge label or 60,000 folders ahead of the gui element (the daemon
// writes its gui after the folders and devices): in this thread's processor time, the best of three.
//   plain      one pass over the bytes (their line ends counted)
//   decode     the bytes decoded once (QString::fromUtf8)
//   search     the old reading: "<gui", then "<address>" and the text up to the next "<"
//   file       the file read whole
//   quick      the port and key as the start-up and the connection read them, parsed
//   again      the port of the file unchanged since it was read (ConfigXmlApiPort): unread
//   whole      the start-up's diagnosis: the whole text parsed, where it is damaged
//   partner    the partner step before the sign-in: whether the partner's device is there
//   tree       the partner step after the sign-in: the file as a tree, and its scan
// The start-up before its main window reads the file about three times and parses it once for
// the port and once for the partner's device (only as far as that device when it comes first).
// Seen on a busy shared 8-core machine (2026-12), in ms (before, the start-up read the file five
// times and parsed it four, twice as a tree):
//   63 MiB comment  plain 21  decode 650  search 63  file 280  quick 1490  again 0  whole 1590  partner 1510  tree 3080
//   60 MiB label    plain 21  decode 700  search 68  file 360  quick 1490  again 0  whole 1520  partner 1020  tree 2780
//   60,000 folders  plain  4  decode   1  search 11  file   1  quick  150  again 0  whole  150  partner  130  tree  370

#include "common/ConnectionSettings.h"
#include "platform/SpecialFolders.h"
#include "provisioning/DaemonConfigFile.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <QThread>

#include <algorithm>
#include <functional>
#include <time.h>

using namespace tavrin;

namespace {

double ThreadMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
}

double BestOfThree(const std::function<void()>& work)
{
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        const double start = ThreadMs();
        work();
        const double spent = ThreadMs() - start;
        best = run == 0 ? spent : qMin(best, spent);
    }
    return best;
}

// The old reading of the port: a text search, blind to comments and CDATA.
QByteArray OldTextSearch(const QByteArray& xml)
{
    const qsizetype gui = xml.indexOf("<gui");
    const qsizetype address = gui < 0 ? -1 : xml.indexOf("<address>", gui);
    if (address < 0)
        return QByteArray();
    const qsizetype start = address + 9;
    const qsizetype end = xml.indexOf('<', start);
    return end < 0 ? QByteArray() : xml.mid(start, end - start);
}

const QString kPartner = QStringLiteral("SWS65HB-WNUHDAW-DGNWCRE-IA2EVHT-OHAM2NH-BDZSVQM-KAGA7EU-FZF3MAV");
const QByteArray kDevice = "    <device id=\"" + kPartner.toUtf8() + "\" name=\"GlintWerk\"></device>\n";

QByteArray Configuration(const QByteArray& before)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration version=\"37\">\n" + before
           + "    <gui enabled=\"true\" tls=\"false\">\n        <address>127.0.0.1:8385</address>\n"
             "        <apikey>k</apikey>\n    </gui>\n</configuration>\n";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestHome home;
    QTextStream out(stdout);
    const QString folder = QDir(platform::SpecialFolders::ApplicationSupport()).filePath(QStringLiteral("com.tavrin.tavrind"));
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("config.xml"));

    QByteArray folders;
    for (int i = 0; i < 60000; ++i)
        folders += "    <folder id=\"f" + QByteArray::number(i) + "\" label=\"Folder " + QByteArray::number(i)
                   + "\" path=\"/home/u/f" + QByteArray::number(i) + "\" type=\"sendreceive\">\n"
                     "        <device id=\"3CQ52P2-YXQ6X7P-WEFG5L5-OFFSFJR-LMVGEG4-3FAYH2U-PFLIOG3-4AT3HQ6\"></device>\n"
                     "    </folder>\n";
    const struct {
        const char* name;
        QByteArray xml;
    } cases[] = {
        {"63 MiB comment", Configuration("<!--" + QByteArray(63 * 1024 * 1024, 'c') + "-->\n" + kDevice)},
        {"60 MiB label", Configuration("    <folder id=\"a\" label=\"" + QByteArray(60 * 1024 * 1024, 'l')
                                       + "\" path=\"/x\" type=\"sendreceive\"></folder>\n" + kDevice)},
        {"60,000 folders", Configuration(folders + kDevice)},
    };
    for (const auto& c : cases) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(c.xml) != c.xml.size()) {
            out << "cannot write " << path << Qt::endl;
            return 1;
        }
        file.close();
        volatile qsizetype lines = 0;
        const double plain = BestOfThree([&] { lines = std::count(c.xml.cbegin(), c.xml.cend(), '\n'); });
        const double decode = BestOfThree([&] { Q_UNUSED(QString::fromUtf8(c.xml).size()); });
        const double search = BestOfThree([&] { Q_UNUSED(OldTextSearch(c.xml).size()); });
        const double read = BestOfThree([&] { Q_UNUSED(ReadConfigXML().size()); });
        const double quick = BestOfThree([&] { Q_UNUSED(ConfigXmlListenerOf(c.xml).Port()); });
        // Known again only once the file has stood unchanged for a moment.
        QThread::sleep(3);
        ConfigXmlApiPort();
        const double again = BestOfThree([&] { Q_UNUSED(ConfigXmlApiPort()); });
        const double whole = BestOfThree([&] {
            QString damage;
            Q_UNUSED(ConfigXmlDiagnosis(c.xml, &damage).Port());
        });
        const double partner = BestOfThree([&] { Q_UNUSED(DaemonConfigFile::HoldsEntry(c.xml, QStringLiteral("device"), QStringLiteral("id"), [](const QString& id) { return id == kPartner; }, false)); });
        const double tree = BestOfThree([&] {
            XmlDocument document = DaemonConfigFile::Read(path);
            Q_UNUSED(DaemonConfigFile::Scan(document, kPartner, QStringLiteral("me@example.com"), false).folders.size());
        });
        out << qSetFieldWidth(16) << Qt::left << c.name << qSetFieldWidth(0)
            << QString::asprintf("%5.1f MB  plain %3.0f  decode %4.0f  search %3.0f  file %4.0f  quick %5.0f  again %3.0f  "
                                 "whole %5.0f  partner %5.0f  tree %5.0f ms",
                                 c.xml.size() / 1e6, plain, decode, search, read, quick, again, whole, partner, tree)
            << Qt::endl;
    }
    return 0;
}
