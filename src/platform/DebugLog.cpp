#include "platform/DebugLog.h"

// Off on the terminal by default: its lines are for developers, who turn them on with the usual
// logging rules (QT_LOGGING_RULES="tavrin.debug.debug=true").
Q_LOGGING_CATEGORY(tavrinDebugLog, "tavrin.debug", QtInfoMsg)

namespace tavrin::platform {

namespace {
DebugLog::Sink& sinkOverride()
{
    static DebugLog::Sink sink;
    return sink;
}
} // namespace

void DebugLog::Write(const QString& text)
{
    if (sinkOverride()) {
        sinkOverride()(text);
        return;
    }
    qCDebug(tavrinDebugLog).noquote() << text;
}

void DebugLog::SetSinkForTests(Sink sink)
{
    sinkOverride() = std::move(sink);
}

} // namespace tavrin::platform
