// What the start-up's reads of config.xml cost against one plain pass over the same bytes, for a
// file with one huge comment, one huge label or 60,000 folders ahead of the gui element (the daemon
// writes its gui after the folders): in this thread's processor time, the best of three runs.
//   plain pass    the bytes decoded once (QString::fromUtf8)
//   text search   the old reading: "<gui", then "<address>" and the text up to the next "<"
//   file          the file read whole, as the start-up reads it
//   quick         the port and key as the start-up and the connection read them
//   whole         the start-up's diagnosis: the whole text parsed, where it is damaged
//   tree          the partner step's tree of the whole file and its scan
// Seen on a busy shared 8-core machine (2026-12), in ms:
//   63 MiB comment   plain 40  search 4  file 25  quick 520  whole 520  tree 780
//   60 MiB label     plain 40  search 4  file 25  quick 430  whole 430  tree 600
//   60,000 folders   plain 10  search 1  file 5   quick 150  whole 150  tree 330

#include "common/ConnectionSettings.h"
#include "platform/SpecialFolders.h"
#include "provisioning/DaemonConfigFile.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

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
        {"63 MiB comment", Configuration("<!--" + QByteArray(63 * 1024 * 1024, 'c') + "-->\n")},
        {"60 MiB label", Configuration("    <folder id=\"a\" label=\"" + QByteArray(60 * 1024 * 1024, 'l')
                                       + "\" path=\"/x\" type=\"sendreceive\"></folder>\n")},
        {"60,000 folders", Configuration(folders)},
    };
    for (const auto& c : cases) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(c.xml) != c.xml.size()) {
            out << "cannot write " << path << Qt::endl;
            return 1;
        }
        file.close();
        const double plain = BestOfThree([&] { Q_UNUSED(QString::fromUtf8(c.xml).size()); });
        const double search = BestOfThree([&] { Q_UNUSED(OldTextSearch(c.xml).size()); });
        const double read = BestOfThree([&] { Q_UNUSED(ReadConfigXML().size()); });
        const double quick = BestOfThree([&] { Q_UNUSED(ConfigXmlListenerOf(c.xml).Port()); });
        const double whole = BestOfThree([&] {
            QString damage;
            Q_UNUSED(ConfigXmlDiagnosis(c.xml, &damage).Port());
        });
        const double tree = BestOfThree([&] {
            XmlDocument document = DaemonConfigFile::Read(path);
            Q_UNUSED(DaemonConfigFile::Scan(document, QString(), QStringLiteral("me@example.com"), false).folders.size());
        });
        out << qSetFieldWidth(16) << Qt::left << c.name << qSetFieldWidth(0) << QString::asprintf(
                   "%6.1f MB  plain %6.0f  search %5.0f  file %5.0f  quick %6.0f  whole %6.0f  tree %6.0f ms",
                   c.xml.size() / 1e6, plain, search, read, quick, whole, tree)
            << Qt::endl;
    }
    return 0;
}
