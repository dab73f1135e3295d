/*
 * Sends each entry to syslog, or to the replacement sink while one is set; setting an empty sink
 * brings syslog back.
 */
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

int SystemLog::PriorityOf(int code)
{
    switch (code) {
    case 1000:
    case 1001:
        return LOG_ALERT;
    case 1002:
        return LOG_CRIT;
    case 1003:
        return LOG_ERR;
    case 1004:
        return LOG_WARNING;
    default:
        return LOG_NOTICE;
    }
}

void SystemLog::Write(int code, const QString& text)
{
    const int priority = PriorityOf(code);
    if (sinkOverride()) {
        sinkOverride()(priority, code, text);
        return;
    }
    static bool opened = false;
    if (!opened) {
        openlog("tavrin", LOG_PID, LOG_USER);
        opened = true;
    }
    const QByteArray bytes = text.toUtf8();
    // The text is an argument, not the format, so a "%" in it is printed as it stands. Code 1003
    // with "disk full" gives "1003 disk full" at LOG_ERR.
    syslog(priority, "%d %s", code, bytes.constData());
}

void SystemLog::SetSinkForTests(Sink sink)
{
    sinkOverride() = std::move(sink);
}

} // namespace tavrin::platform
