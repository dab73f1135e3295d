#include "KeeperNote.h"

#include <cstdio>

namespace tavrin::keeper {

void KeeperNote::Write(const QString& text)
{
    std::fprintf(stderr, "tavrin-keeper: %s\n", qPrintable(text));
    std::fflush(stderr);
}

} // namespace tavrin::keeper
