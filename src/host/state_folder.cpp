#include "host/state_folder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "host/host_path.hpp"

namespace pelmo {

std::string state_folder() {
    std::string folder;
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    if (state != nullptr && state[0] == '/') {
        folder = std::string(state) + "/pelmo";
    } else if (home != nullptr && home[0] == '/') {
        folder = std::string(home) + "/.local/state/pelmo";
    } else {
        return {};
    }
    return host_path(folder.c_str()) + "/";
}

std::string make_state_folder() {
    std::string folder = state_folder();
    if (folder.empty()) return {};
    // Each part from the top down: the folder holds old texts of the user's files, so no one
    // else may look into it or into a parent made for it.
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        if (mkdir(folder.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) return {};
    }
    return folder;
}

}  // namespace pelmo
