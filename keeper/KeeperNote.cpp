#include "KeeperNote.h"

#include <cstdio>

namespace tavrin::keeper {

void KeeperNote::Write(const QString& text)
{
    std::fprintf(stderr, "tavrin-keeper: %s\n", qPrintable(text));
    std::fflush(stderr);
}

RepeatedNote::RepeatedNote()
{
    mQuiet.setSingleShot(true);
    mQuiet.setInterval(kQuietMs);
    QObject::connect(&mQuiet, &QTimer::timeout, &mQuiet, [this] {
        if (mRepeats > 0)
            KeeperNote::Write(QStringLiteral("%1 (so again %2 more times over %3 s; none in the last %4 s)")
                                  .arg(mFirst)
                                  .arg(mRepeats)
                                  .arg((mSince.elapsed() - kQuietMs + 999) / 1000)
                                  .arg(kQuietMs / 1000));
        mRepeats = 0;
    });
}

void RepeatedNote::Write(const QString& text)
{
    if (mQuiet.isActive()) {
        ++mRepeats;
    } else {
        KeeperNote::Write(text);
        mFirst = text;
        mRepeats = 0;
        mSince.start();
    }
    mQuiet.start();
}

} // namespace tavrin::keeper
