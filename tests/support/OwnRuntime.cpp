#include "support/OwnRuntime.h"

#include <QFile>

OwnRuntime::OwnRuntime() : mSaved(qgetenv("XDG_RUNTIME_DIR")), mWasSet(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
{
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(mDir.path()));
}

OwnRuntime::~OwnRuntime()
{
    if (mWasSet)
        qputenv("XDG_RUNTIME_DIR", mSaved);
    else
        qunsetenv("XDG_RUNTIME_DIR");
}
