#include "platform/SystemLog.h"

#include <syslog.h>

namespace tavrin::platform {

namespace {
SystemLog::Sink& sinkOverride()
{
    static SystemLog::Sink sink;
    return sink;
}
} // namespace

void SystemLog::Write(int code, const QString& text)
{
    if (sinkOverride()) {
        sinkOverride()(code, text);
        return;
    }
    static bool opened = false;
    if (!opened) {
        openlog("tavrin", LOG_PID, LOG_USER);
        opened = true;
    }
    const QByteArray bytes = text.toUtf8();
    syslog(LOG_NOTICE, "%d %s", code, bytes.constData());
}

void SystemLog::SetSinkForTests(Sink sink)
{
    sinkOverride() = std::move(sink);
}

} // namespace tavrin::platform
