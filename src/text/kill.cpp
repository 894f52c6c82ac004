#include "text/kill.hpp"

#include <cstdlib>
#include <cstring>

#include "text/alloc_fault.hpp"
#include "text/records.hpp"

namespace pelmo {

namespace {

unsigned char* storage = nullptr;
int used = 0;
int size = 0;

}  // namespace

void kill_clear() {
    std::free(storage);
    storage = nullptr;
    used = 0;
    size = 0;
}

int kill_append(int ch) {
    if (used == size) {
        if (size + KILL_BLOCK > KILL_LIMIT) return FALSE;
        if (allocation_fails(AllocationSite::KILL)) return FALSE;
        auto* grown =
            static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(size + KILL_BLOCK)));
        if (grown == nullptr) return FALSE;
        if (storage != nullptr) std::memcpy(grown, storage, static_cast<std::size_t>(size));
        std::free(storage);
        storage = grown;
        size += KILL_BLOCK;
    }
    storage[used++] = static_cast<unsigned char>(ch);
    return TRUE;
}

void kill_take_back() {
    if (used > 0) --used;
}

int kill_char_at(int i) {
    if (i < 0 || i >= used) return -1;
    return storage[i];
}

}  // namespace pelmo
