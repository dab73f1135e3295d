#pragma once

#include <QString>
#include <functional>

namespace tavrin::platform {

// The system log (syslog(3) here). Tests may replace the sink to read what was written.
class SystemLog {
public:
    // priority is the syslog priority the entry goes out with.
    using Sink = std::function<void(int priority, int code, const QString& text)>;
    // code is the application's message code, 1000 + level for the levels emergency (1000) to
    // notice (1005); the entry goes out at that level's syslog priority, and the text as is.
    static void Write(int code, const QString& text);
    // The syslog priority of a code: 1001-1005 alert, critical, error, warning and notice. An
    // emergency (1000) goes out as an alert: syslog broadcasts emergencies to every terminal.
    // Any other code is a notice.
    static int PriorityOf(int code);
    static void SetSinkForTests(Sink sink);
};

} // namespace tavrin::platform
