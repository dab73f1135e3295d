/*
 * Times retries with one single-shot timer whose wait doubles up to a cap until a success resets
 * it.
 */
#include "platform/RetryPace.h"

namespace tavrin::platform {

RetryPace::RetryPace(int firstMs, int mostMs, QObject* parent)
    : QObject(parent)
    , mFirstMs(firstMs)
    , mMostMs(mostMs)
    , mNextMs(firstMs)
{
    mTimer.setSingleShot(true);
    connect(&mTimer, &QTimer::timeout, this, &RetryPace::due);
}

void RetryPace::Failed()
{
    if (mTimer.isActive())
        return;
    mTimer.start(mNextMs);
    // With 200 and 500 the waits run 200, 400, 500, 500.
    mNextMs = qMin(mNextMs * 2, mMostMs);
}

void RetryPace::Succeeded()
{
    mTimer.stop();
    mNextMs = mFirstMs;
}

} // namespace tavrin::platform
