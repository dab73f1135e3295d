#include "app/App.h"

#include <cstdio>

int main(int argc, char** argv)
{
    App app(argc, argv);
    std::printf("tavrin %s\n", qPrintable(App::fullVersionString()));
    return 0;
}
