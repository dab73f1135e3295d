// Every way tavrin starts a program gives it standard input, output and error alone, whatever
// else this process holds at that moment without the flag that closes it on exec.
#include "platform/CheckedProgram.h"
#include "platform/ChildDescriptors.h"
#include "platform/CommandRunner.h"

#include <QProcess>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using tavrin::platform::CheckedProgram;
using tavrin::platform::ChildDescriptors;
using tavrin::platform::CommandRunner;

namespace {
// The numbers ls found open in itself but its own listing of them (which names the folder listed).
QStringList heldBesidesTheListing(const QByteArray& listing)
{
    QStringList held;
    for (const QByteArray& line : listing.split('\n')) {
        const qsizetype arrow = line.indexOf(" -> ");
        if (arrow < 0 || line.mid(arrow + 4).endsWith("/fd"))
            continue;
        const QList<QByteArray> words = line.left(arrow).split(' ');
        held << QString::fromLatin1(words.constLast());
    }
    return held;
}
} // namespace

class TestChildDescriptors : public QObject {
    Q_OBJECT
private slots:
    void aStartedProgramHoldsOnlyTheStandardDescriptors_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("a command") << QStringLiteral("command");
        QTest::newRow("a checked program") << QStringLiteral("checked");
        QTest::newRow("a checked program in a process") << QStringLiteral("checked process");
        QTest::newRow("a process") << QStringLiteral("process");
    }
    void aStartedProgramHoldsOnlyTheStandardDescriptors()
    {
        QFETCH(QString, way);
        const QString ls = QStandardPaths::findExecutable(QStringLiteral("ls"), {QStringLiteral("/bin"), QStringLiteral("/usr/bin")});
        QVERIFY(!ls.isEmpty());
        const QStringList arguments{QStringLiteral("-l"), QStringLiteral("/proc/self/fd/")};
        // As another thread's socket pair is between its making and its flag.
        const int stray = ::open("/dev/null", O_RDONLY);
        QVERIFY(stray > 2);
        const auto closeStray = qScopeGuard([stray] { ::close(stray); });
        QByteArray listing;
        if (way == QLatin1String("command")) {
            listing = CommandRunner::Run(ls, arguments, 60000).output;
        } else if (way == QLatin1String("checked")) {
            CheckedProgram program(ls);
            QVERIFY2(program.IsOpen(), qPrintable(program.Refusal() + program.Failure()));
            listing = program.Run(arguments, 60000).output;
        } else {
            QProcess process;
            CheckedProgram program(ls);
            if (way == QLatin1String("checked process")) {
                QVERIFY2(program.IsOpen(), qPrintable(program.Refusal() + program.Failure()));
                program.Prepare(process, arguments);
            } else {
                process.setProgram(ls);
                process.setArguments(arguments);
                ChildDescriptors::Apply(process);
            }
            process.start();
            QVERIFY(process.waitForFinished(60000));
            listing = process.readAllStandardOutput();
        }
        QVERIFY2(listing.contains(" 0 -> "), listing.constData());
        QCOMPARE(heldBesidesTheListing(listing), (QStringList{"0", "1", "2"}));
    }
};

QTEST_GUILESS_MAIN(TestChildDescriptors)

#include "tst_childdescriptors.moc"
