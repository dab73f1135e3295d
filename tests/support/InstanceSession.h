#pragma once

#include "support/OwnRuntime.h"
#include "support/TestHome.h"

// A session of its own for a single-instance test: a home, and a row of private folders of its own
// in place of /tmp's, which its starts share.
struct InstanceSession {
    TestHome home;
    OwnRuntime runtime;
};
