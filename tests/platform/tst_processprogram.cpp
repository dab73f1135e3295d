// A lock's holder is named by its program as the kernel knows it, never by its command line: what
// a hostile starter puts in its first argument never shows, and the executable's own name shows
// only through the writer of outside text (controls written out, the length cut). Seen by its own
// user a holder shows its executable's path; another account (the user whose profile the
// superuser's holder keeps) cannot look into it, and nothing of its names shows.

#include "single/InstanceLock.h"
#include "platform/OutsideText.h"
#include "platform/ProcessProgram.h"
#include "single/RuntimeFolder.h"
#include "single/SingleInstance.h"
#include "support/InstanceStarts.h"
#include "support/HidepidChild.h"
#include "support/NamedHolder.h"
#include "support/OtherUserReach.h"
#include "support/OwnRuntime.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using tavrin::OutsideText;
using tavrin::platform::InstanceLock;
using tavrin::platform::ProcessProgram;
using tavrin::platform::RuntimeFolder;
using tavrin::platform::SingleInstance;

namespace {
// The account whose profile the superuser's holder keeps.
constexpr uid_t kUser = 4242;

// A text a box may show of a holder: nothing in it acts on the box (line ends, direction
// overrides; the isolates around an outside text are the writer's own), nothing of the command
// line shows, and it stays short whatever the name's length.
QString problemIn(const QString& text, const QByteArray& seen)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || (u >= 0x202A && u <= 0x202E) || u == 0x2028 || u == 0x2029)
            return QStringLiteral("a control U+%1 shows").arg(uint(u), 4, 16, QLatin1Char('0'));
    }
    if (text.contains(QString::fromUtf8(seen)))
        return QStringLiteral("the command line shows");
    if (text.size() > 400)
        return QStringLiteral("%1 characters").arg(text.size());
    return {};
}

} // namespace

class TestProcessProgram : public QObject {
    Q_OBJECT
private slots:
    // A hostile starter names his holder: its own user sees the executable's path, written out and
    // cut; another account nothing of its names; the first argument never.
    void aHolderIsNamedByItsProgram_data()
    {
        QTest::addColumn<QByteArray>("executable");
        QTest::addColumn<QByteArray>("firstArgument");
        QTest::addColumn<QByteArray>("seen");
        for (const NamedHolder::Hostile& name : NamedHolder::HostileNames())
            QTest::newRow(name.row) << name.executable << name.firstArgument << name.seen;
    }
    void aHolderIsNamedByItsProgram()
    {
        QFETCH(QByteArray, executable);
        QFETCH(QByteArray, firstArgument);
        QFETCH(QByteArray, seen);
        // A profile of kUser's (never made), whose lock the holder keeps in the profile's folder in
        // his runtime folder, in a folder anybody may enter (short, whatever the session's temporary
        // folder: a socket's path fits below it).
        TestHome home;
        QTemporaryDir base(QStringLiteral("/tmp/tpp-XXXXXX"));
        const QString profile = base.filePath(QStringLiteral("profile"));
        const QString runtime = base.filePath(QStringLiteral("runtime"));
        const OwnRuntime usersRow(runtime);
        const QString folder = QDir(runtime).filePath(QStringLiteral("tavrin-%1").arg(::getuid() == 0 ? kUser : ::getuid()));
        const QString lock = InstanceStarts::ClaimIn(folder, profile);
        QVERIFY(::chmod(QFile::encodeName(base.path()).constData(), 0755) == 0 && QDir().mkpath(folder));
        QVERIFY(TestFiles::Write(lock, "1\ntavrin\nelsewhere\n"));
        NamedHolder holder(lock, executable, firstArgument);
        QString why;
        QVERIFY2(holder.Ready(&why), qPrintable(why));

        // Its own user's view: the path of the very file it runs.
        const QString path = QFileInfo(holder.Executable()).canonicalFilePath();
        QCOMPARE(ProcessProgram::Of(holder.Pid()).path, path);
        const std::optional<InstanceLock::Holding> held = InstanceLock::HoldingOf(lock);
        QVERIFY(held);
        QCOMPARE(held->words, QStringLiteral("process %1 of user id %2, running %3")
                                  .arg(holder.Pid())
                                  .arg(::geteuid())
                                  .arg(OutsideText::Path(path)));
        const QString ownProblem = problemIn(held->words, seen);
        QVERIFY2(ownProblem.isEmpty(), qPrintable(ownProblem + QStringLiteral(": ") + held->words));

        // Another account's view of the superuser's holder: one that cannot be seen from here, in
        // the words of the lock and of the start that it refuses, which show nothing of its names.
        if (::geteuid() != 0)
            QSKIP("the superuser's holder seen by another account needs root");
        for (const QString& his : {runtime, folder})
            QVERIFY(::chown(QFile::encodeName(his).constData(), kUser, kUser) == 0 && ::chmod(QFile::encodeName(his).constData(), 0700) == 0);
        QVERIFY(::chown(QFile::encodeName(lock).constData(), kUser, kUser) == 0 && ::chmod(QFile::encodeName(lock).constData(), 0600) == 0);
        if (const QString refusal = OtherUserReach::Refusal(folder, kUser); !refusal.isEmpty())
            QSKIP(qPrintable(refusal));
        HidepidChild user(kUser, false);
        const QByteArray said = user.Run([&]() -> QByteArray {
            InstanceLock taken(lock);
            if (taken.Take() != InstanceLock::Outcome::Held)
                return "not held: " + taken.Note().toUtf8();
            SingleInstance second(profile);
            return taken.Holder().toUtf8() + '\0' + (second.Claim() ? QByteArray("an instance opens") : second.Refusal().toUtf8());
        });
        if (!user.Refusal().isEmpty())
            QSKIP(qPrintable(user.Refusal()));
        const QList<QByteArray> parts = said.split('\0');
        QCOMPARE(parts.size(), 2);
        const QString words = QString::fromUtf8(parts.at(0));
        QVERIFY2(words.startsWith(QStringLiteral("a holder that cannot be seen from here")), qPrintable(words));
        const QString refusal = QString::fromUtf8(parts.at(1));
        QVERIFY2(refusal.startsWith(QStringLiteral("tavrin cannot start: something holds this profile (") + words + QStringLiteral(")")),
                 qPrintable(refusal));
        const QString refusalProblem = problemIn(refusal, seen);
        QVERIFY2(refusalProblem.isEmpty(), qPrintable(refusalProblem + QStringLiteral(": ") + refusal));
    }

    // A process that cannot be seen (ended) has no program to name; one of ours always has both facts.
    void whatCannotBeReadIsEmpty()
    {
        QVERIFY(ProcessProgram::Shown(0).isEmpty());
        QVERIFY(ProcessProgram::Shown(-1).isEmpty());
        const ProcessProgram::Program own = ProcessProgram::Of(QCoreApplication::applicationPid());
        QCOMPARE(own.path, QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
        QCOMPARE(own.name, QFileInfo(own.path).fileName().left(15));
    }
};

QTEST_GUILESS_MAIN(TestProcessProgram)
#include "tst_processprogram.moc"
