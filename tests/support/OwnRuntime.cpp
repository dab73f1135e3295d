/*
 * Points an environment variable at a chosen root folder and puts the old value back on
 * destruction. Both constructors go through Use(), which saves before it sets. The variable
 * belongs to the whole process, so nested objects must go in reverse order.
 */
#include "support/OwnRuntime.h"

#include "single/RuntimeFolder.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

using tavrin::platform::RuntimeFolder;

// Only this constructor fills mDir, so only a folder made here is removed with the object.
OwnRuntime::OwnRuntime()
    : mDir(std::in_place, QStringLiteral("/tmp/tavrin-runtime-XXXXXX"))
{
    // Sticky and open to all, as /tmp is.
    ::chmod(QFile::encodeName(mDir->path()).constData(), 01777);
    Use(mDir->path());
}

OwnRuntime::OwnRuntime(const QString& root)
{
    Use(root);
}

void OwnRuntime::Use(const QString& root)
{
    mPath = root;
    mSaved = qgetenv(RuntimeFolder::kRootForTests);
    // Kept apart from the value, because qgetenv gives an empty array both for an unset variable
    // and for one set to nothing.
    mWasSet = qEnvironmentVariableIsSet(RuntimeFolder::kRootForTests);
    qputenv(RuntimeFolder::kRootForTests, QFile::encodeName(root));
}

OwnRuntime::~OwnRuntime()
{
    if (mLeaveSet)
        return;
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
