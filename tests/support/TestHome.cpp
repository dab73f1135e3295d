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
    // What kept the home's programs single, outside it: the runtime folder is the user's, and
    // would otherwise gather a folder for every test's home.
    // Looked for in the row as it is, never made.
    const QStringList names = tavrin::platform::RuntimeFolder::NamesFor(tavrin::platform::SpecialFolders::Library());
    for (const QString& base : tavrin::platform::RuntimeFolder::PrivateRow())
        for (const QString& name : names)
            if (tavrin::platform::RuntimeFolder::IsPrivate(QDir(base).filePath(name)))
                QDir(QDir(base).filePath(name)).removeRecursively();
    for (auto it = mSaved.cbegin(); it != mSaved.cend(); ++it) {
        if (mWasSet.value(it.key()))
            qputenv(it.key().constData(), it.value());
        else
            qunsetenv(it.key().constData());
    }
}
