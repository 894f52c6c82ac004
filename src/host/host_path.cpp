/*
 * Holds the one optional name map that host_path applies, and builds a path from the root by
 * resolving only a name's folder with realpath, then adding its last part unresolved.
 */
#include "host/host_path.hpp"

#include <cstdlib>

namespace pelmo {

namespace {

PathMap path_map = nullptr;

}  // namespace

void set_path_map(PathMap map) {
    path_map = map;
}

std::string host_path(const char* name) {
    return path_map != nullptr ? path_map(name) : std::string(name);
}

std::string absolute_path(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    char* resolved = realpath(directory.c_str(), nullptr);
    if (resolved == nullptr) return {};
    std::string absolute = resolved;
    std::free(resolved);
    // realpath ends no folder but the root with '/', so one is added only when missing: "/" stays
    // "/", "/home" becomes "/home/".
    if (absolute.back() != '/') absolute += '/';
    return absolute + path.substr(slash == std::string::npos ? 0 : slash + 1);
}

}  // namespace pelmo
