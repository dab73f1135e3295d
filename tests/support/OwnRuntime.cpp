#include "support/OwnRuntime.h"

#include "single/RuntimeFolder.h"

#include <QFile>

#include <sys/stat.h>

using tavrin::platform::RuntimeFolder;

OwnRuntime::OwnRuntime()
    : mSaved(qgetenv(RuntimeFolder::kRootForTests))
    , mWasSet(qEnvironmentVariableIsSet(RuntimeFolder::kRootForTests))
{
    // Sticky and open to all, as /tmp is.
    ::chmod(QFile::encodeName(mDir.path()).constData(), 01777);
    qputenv(RuntimeFolder::kRootForTests, QFile::encodeName(mDir.path()));
}

OwnRuntime::~OwnRuntime()
{
    if (mWasSet)
        qputenv(RuntimeFolder::kRootForTests, mSaved);
    else
        qunsetenv(RuntimeFolder::kRootForTests);
}
