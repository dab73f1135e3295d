#include "support/TestHome.h"

#include "support/TestPorts.h"

#include "single/RuntimeFolder.h"
#include "platform/SpecialFolders.h"

#include <QDir>

namespace {
const char* const kVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                  "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "TAVRIND_DEFAULT_PORT"};
}

TestHome::TestHome()
{
    for (const char* name : kVariables) {
        mWasSet[name] = qEnvironmentVariableIsSet(name);
        mSaved[name] = qgetenv(name);
    }
    const QDir root(mDir.path());
    root.mkpath(QStringLiteral(".local/share"));
    root.mkpath(QStringLiteral(".config"));
    root.mkpath(QStringLiteral(".cache"));
    root.mkpath(QStringLiteral("Documents"));
    root.mkpath(QStringLiteral("Desktop"));
    qputenv("HOME", mDir.path().toUtf8());
    qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral(".local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral(".config")).toUtf8());
    qputenv("XDG_CACHE_HOME", root.filePath(QStringLiteral(".cache")).toUtf8());
    qunsetenv("XDG_STATE_HOME");
    // A stand-in daemon that the application starts in this home without a config.xml listens
    // on a port of the test's own, and keeps it when it is started again.
    qputenv("TAVRIND_DEFAULT_PORT", QByteArray::number(TestPorts::Take()));
}

TestHome::~TestHome()
{
    // What kept the home's programs single, outside it, in whatever row the test keeps to: the row
    // would otherwise gather a folder for every test's home, and each start reads them all. Only
    // folders of the row that are there already are looked at: nothing is made.
    using tavrin::platform::RuntimeFolder;
    const QString name = RuntimeFolder::NamesFor(tavrin::platform::SpecialFolders::Library()).first();
    for (const QString& row : RuntimeFolder::PrivateRow()) {
        const QString folder = QDir(row).filePath(name);
        if (RuntimeFolder::IsPrivate(folder))
            QDir(folder).removeRecursively();
    }
    for (auto it = mSaved.cbegin(); it != mSaved.cend(); ++it) {
        if (mWasSet.value(it.key()))
            qputenv(it.key().constData(), it.value());
        else
            qunsetenv(it.key().constData());
    }
}
