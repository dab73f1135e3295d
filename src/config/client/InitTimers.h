#pragma once

namespace tavrin {

// Creates and starts the seven poll timers of the daemon clients, in the order connections,
// discovery, errors, events, rejected events, disk status, status. A second call makes none.
void InitTimers();

} // namespace tavrin
