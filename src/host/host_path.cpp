#include "host/host_path.hpp"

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

}  // namespace pelmo
