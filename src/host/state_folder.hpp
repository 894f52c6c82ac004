// The folder where the editor keeps files of its own between sessions: $XDG_STATE_HOME/pelmo/,
// or ~/.local/state/pelmo/ when that variable is not set. It is private to the user.
#pragma once

#include <string>

namespace pelmo {

/// The folder's host path, ending in '/'; empty when neither variable names an absolute path
/// (a relative XDG_STATE_HOME is ignored, as the base directory rules ask).
std::string state_folder();

/// The folder's host path, ending in '/', made with mode 0700 (its missing parents too) when it
/// is not there; empty when it cannot be made.
std::string make_state_folder();

}  // namespace pelmo
