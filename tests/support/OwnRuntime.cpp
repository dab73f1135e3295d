#include "support/OwnRuntime.h"

#include "single/RuntimeFolder.h"

#include <QDir>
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

QString OwnRuntime::FolderOf(const QString& profile)
{
    const QString base = RuntimeFolder::Base();
    return base.isEmpty() ? QString() : QDir(base).filePath(RuntimeFolder::NamesFor(profile).first());
}

QString OwnRuntime::TakeFolderOf(const QString& profile)
{
    return RuntimeFolder::TakeNamed(RuntimeFolder::NamesFor(profile).first());
}
