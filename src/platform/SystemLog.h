#pragma once

#include <QString>
#include <functional>

namespace tavrin::platform {

// The system log (syslog(3) here). Tests may replace the sink to read what was written.
class SystemLog {
public:
    using Sink = std::function<void(int code, const QString& text)>;
    // code is the application's message code (such as 1000 + level); the text is written as is.
    static void Write(int code, const QString& text);
    static void SetSinkForTests(Sink sink);
};

} // namespace tavrin::platform
