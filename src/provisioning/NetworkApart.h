#pragma once

#include <QString>

namespace tavrin {

// A start in a network of its own (a network namespace, such as `unshare -n` makes) reaches no
// port of the network tavrind listens in: tavrind then runs, but does not answer here.
class NetworkApart {
public:
    // Why tavrind's port cannot be reached from this start, and what to do, as the user is told:
    // tavrind or its keeper seen in another network, or a loopback that is down here; "" when
    // neither is so.
    static QString Text();
};

} // namespace tavrin
