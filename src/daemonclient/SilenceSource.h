#pragma once

namespace tavrin {

// Who says why the daemon is silent: the daemon itself (its reason for ending), its keeper, which
// cannot run it, or the installation: what a first start installs is missing (the Library removed
// or restored from a copy without it), or the folder the whole profile lies in is gone (the home
// moved away), and nothing is installed until it is back; or something else stands at that
// folder's name (a file where the home was), and nothing is installed until the folder is back.
enum class SilenceSource { Daemon, Keeper, Missing, Gone, Displaced };

} // namespace tavrin
