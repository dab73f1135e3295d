#include "platform/GuiStartRuntime.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {
// The descriptor of the folder given for the look; -1 when none was.
int& given()
{
    static int folder = -1;
    return folder;
}

// A private folder made, opened and removed at once; its descriptor, or -1. Where the temporary
// folder takes no new folder (read-only, out of inodes), another place of the user's will do: the
// folder is never seen there.
int unnamedPrivateFolder()
{
    for (const QString& place : {QDir::tempPath(), QStringLiteral("/dev/shm"), QDir::homePath()}) {
        // mkdtemp makes it 0700, as Qt wants a runtime folder.
        QByteArray folder = QFile::encodeName(place) + "/tavrin-start-XXXXXX";
        if (!::mkdtemp(folder.data()))
            continue;
        const int descriptor = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::rmdir(folder.constData());
        if (descriptor >= 0)
            return descriptor;
    }
    return -1;
}
} // namespace

int& GuiStartRuntime::Before(int& argc)
{
    if (given() >= 0 || !qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return argc;
    const int descriptor = unnamedPrivateFolder();
    if (descriptor < 0)
        return argc;
    // The trailing "." makes Qt see the folder itself, not the descriptor's link to it.
    if (qputenv("XDG_RUNTIME_DIR", "/proc/self/fd/" + QByteArray::number(descriptor) + "/."))
        given() = descriptor;
    else
        ::close(descriptor);
    return argc;
}

void GuiStartRuntime::After()
{
    if (given() < 0)
        return;
    qunsetenv("XDG_RUNTIME_DIR");
    ::close(given());
    given() = -1;
}

} // namespace tavrin::platform
