#include "platform/QuietMessages.h"

#include <atomic>

// Off unless the logging rules turn it on: the user is told in a window.
Q_LOGGING_CATEGORY(tavrinDesktopLog, "tavrin.desktop", QtCriticalMsg)

namespace tavrin::platform {

namespace {

thread_local const QuietMessages* tActive = nullptr;
// The handler that was there before any scope: every message ends there.
std::atomic<QtMessageHandler> gBefore = nullptr;

int Rank(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return 0;
    case QtInfoMsg: return 1;
    case QtWarningMsg: return 2;
    case QtCriticalMsg: return 3;
    case QtFatalMsg: return 4;
    }
    return 4;
}

} // namespace

QuietMessages::QuietMessages(const QLoggingCategory& category, QtMsgType upTo)
    : mCategory(category), mUpTo(upTo), mOuter(tActive)
{
    mPrevious = qInstallMessageHandler(&QuietMessages::Handle);
    if (mPrevious != &QuietMessages::Handle)
        gBefore = mPrevious;
    tActive = this;
}

QuietMessages::~QuietMessages()
{
    qInstallMessageHandler(mPrevious);
    tActive = mOuter;
}

void QuietMessages::Handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    const QtMessageHandler passOn = gBefore;
    const QuietMessages* scope = tActive;
    if (scope && type != QtFatalMsg && Rank(type) <= Rank(scope->mUpTo)) {
        if (!scope->mCategory.isEnabled(type))
            return;
        const QMessageLogContext refiled(context.file, context.line, context.function, scope->mCategory.categoryName());
        passOn(type, refiled, text);
        return;
    }
    passOn(type, context, text);
}

} // namespace tavrin::platform
