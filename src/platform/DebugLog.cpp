#include "platform/DebugLog.h"

Q_LOGGING_CATEGORY(tavrinDebugLog, "tavrin.debug")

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
