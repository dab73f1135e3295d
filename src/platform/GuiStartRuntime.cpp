#include "platform/GuiStartRuntime.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <stdlib.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {
// The folder given for the look; empty when none was.
QByteArray& given()
{
    static QByteArray folder;
    return folder;
}
} // namespace

int& GuiStartRuntime::Before(int& argc)
{
    if (!given().isEmpty() || !qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return argc;
    // mkdtemp makes it 0700, as Qt wants a runtime folder.
    QByteArray folder = QFile::encodeName(QDir::tempPath()) + "/tavrin-start-XXXXXX";
    if (!::mkdtemp(folder.data()))
        return argc;
    if (qputenv("XDG_RUNTIME_DIR", folder))
        given() = folder;
    else
        ::rmdir(folder.constData());
    return argc;
}

void GuiStartRuntime::After()
{
    if (given().isEmpty())
        return;
    qunsetenv("XDG_RUNTIME_DIR");
    ::rmdir(given().constData());
    given().clear();
}

} // namespace tavrin::platform
