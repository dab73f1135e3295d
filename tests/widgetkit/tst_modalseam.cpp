// What the running program opens outside itself (a folder in the file manager, a link), in a
// session that names no runtime folder: the desktop's opener gets the URL, or the caller hears
// that there is none; Qt says nothing of a runtime folder and makes none.
#include "widgetkit/ModalSeam.h"

#include "support/TestFiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {
QStringList& heard()
{
    static QStringList messages;
    return messages;
}

void hear(QtMsgType, const QMessageLogContext&, const QString& message)
{
    heard() << message;
}

// Sets a variable for the life of the object, the previous value back after.
class Variable {
public:
    Variable(const char* name, const QByteArray& value, bool set = true)
        : mName(name), mSaved(qgetenv(name)), mWasSet(qEnvironmentVariableIsSet(name))
    {
        set ? qputenv(name, value) : qunsetenv(name);
    }
    ~Variable() { mWasSet ? qputenv(mName, mSaved) : qunsetenv(mName); }

private:
    const char* mName;
    QByteArray mSaved;
    bool mWasSet;
};
} // namespace

class TestModalSeam : public QObject {
    Q_OBJECT
private slots:
    void aSessionWithoutARuntimeFolderOpensThroughTheDesktopsOpener_data()
    {
        QTest::addColumn<bool>("opener");
        QTest::addColumn<QUrl>("url");
        QTest::newRow("a folder, the opener there") << true << QUrl::fromLocalFile(QStringLiteral("/srv/Shared Photos"));
        QTest::newRow("a link, the opener there") << true << QUrl(QStringLiteral("https://example.com/a?b=c d"));
        QTest::newRow("a folder, no opener") << false << QUrl::fromLocalFile(QStringLiteral("/srv/Shared Photos"));
    }
    void aSessionWithoutARuntimeFolderOpensThroughTheDesktopsOpener()
    {
        QFETCH(bool, opener);
        QFETCH(QUrl, url);
        QTemporaryDir programs;
        QTemporaryDir temporary;
        QVERIFY(programs.isValid() && temporary.isValid());
        const QString record = programs.filePath(QStringLiteral("opened"));
        if (opener) {
            QVERIFY(TestFiles::Write(programs.filePath(QStringLiteral("xdg-open")),
                                     QStringLiteral("#!/bin/sh\n[ -z \"$XDG_RUNTIME_DIR\" ] || exit 9\nprintf '%s\\n' \"$*\" >\"%1\"\n")
                                         .arg(record)
                                         .toUtf8(),
                                     true));
        }
        const Variable path("PATH", QFile::encodeName(programs.path()));
        const Variable temporaryFolder("TMPDIR", QFile::encodeName(temporary.path()));
        const Variable runtime("XDG_RUNTIME_DIR", QByteArray(), false);
        heard().clear();
        const QtMessageHandler former = qInstallMessageHandler(hear);
        const bool opened = tavrin::ModalSeam::OpenUrl(url);
        qInstallMessageHandler(former);

        QCOMPARE(opened, opener);
        if (opener) {
            // Its whole line: the URL as one argument, in a session as given.
            const auto said = [&record] {
                QFile file(record);
                return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            };
            QTRY_VERIFY_WITH_TIMEOUT(said().endsWith('\n'), 30000);
            QCOMPARE(QUrl::fromEncoded(said().trimmed()), url);
        }
        QVERIFY2(heard().filter(QStringLiteral("runtime"), Qt::CaseInsensitive).isEmpty(), qPrintable(heard().join('\n')));
        QCOMPARE(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList());
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestModalSeam test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_modalseam.moc"
