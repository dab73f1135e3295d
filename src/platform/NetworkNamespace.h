#pragma once

#include <QString>
#include <QtGlobal>

namespace tavrin::platform {

// Which network a process runs in, as the kernel tells it. A program started in a network of its
// own (a network namespace) reaches no port of another's, the loopback's among them.
class NetworkNamespace {
public:
    // The network the process runs in, as /proc names it ("net:[4026531840]"); this program's own
    // for pid 0; "" when that cannot be read (gone, not ours, another pid namespace's /proc).
    static QString Of(qint64 pid);
    // Whether this program's loopback is up: in a fresh network namespace it is down, and nothing
    // can be reached at 127.0.0.1 there.
    static bool LoopbackUp();
};

} // namespace tavrin::platform
