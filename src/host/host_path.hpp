// Where the editor's file names meet the host's file system. Every name the editor opens,
// examines, creates or renames goes through host_path on its way to the system; the editor
// itself, its buffers and its messages keep the name as the user gave it. Normally the two are
// the same. A program that runs the editor inside itself (a fuzzing harness) maps the names
// into a folder of its own, so that no other file is ever read or written.
#pragma once

#include <string>

namespace pelmo {

/// The host's name for an editor file name.
using PathMap = std::string (*)(const char* name);

/// Sets the map that host_path applies; nullptr, the default, leaves names as they are.
void set_path_map(PathMap map);

/// The name under which the host is asked for the file `name`.
std::string host_path(const char* name);

/// The host path `path` from the root: its folder with every link resolved, its last part as it
/// is (a link there names the link). Empty when its folder cannot be found.
std::string absolute_path(const std::string& path);

}  // namespace pelmo
