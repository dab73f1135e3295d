#pragma once

#include <QLoggingCategory>
#include <QString>
#include <functional>

Q_DECLARE_LOGGING_CATEGORY(tavrinDebugLog)

namespace tavrin::platform {

// The debug log: a logging category ("tavrin.debug"). Tests may replace the sink to read it.
class DebugLog {
public:
    using Sink = std::function<void(const QString& text)>;
    static void Write(const QString& text);
    static void SetSinkForTests(Sink sink);
};

} // namespace tavrin::platform
