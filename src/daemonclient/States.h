#pragma once

#include <QtGlobal>

namespace tavrin {

// The request state of a daemon client: at most one request is outstanding.
enum class States : qint64 {
    Idle = 0,        // no request outstanding
    Outstanding = 1, // a request was sent and neither its reply nor its failure has arrived
};

} // namespace tavrin
