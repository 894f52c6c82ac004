/*
 * Keeps the kill buffer's bytes in one session-wide block that grows by KILL_BLOCK bytes whenever
 * it is full, up to KILL_LIMIT; taking back and reading only consult the used count.
 */
#include "text/kill.hpp"

#include <cstring>
#include <memory>
#include <new>

#include "text/alloc_fault.hpp"
#include "text/records.hpp"
#include "text/session_state.hpp"

namespace pelmo {

namespace {

struct KillText {
    std::unique_ptr<unsigned char[]> storage;
    int used = 0;
    int size = 0;
};

SessionState<KillText> kill_text;

}  // namespace

void kill_clear() {
    *kill_text = KillText{};
}

int kill_append(int ch) {
    if (kill_text->used == kill_text->size) {
        // Refusing leaves the bytes already held untouched, so a caller can stop a kill partway
        // and keep what was saved.
        if (kill_text->size + KILL_BLOCK > KILL_LIMIT) return FALSE;
        if (allocation_fails(AllocationSite::KILL)) return FALSE;
        std::unique_ptr<unsigned char[]> grown(new (
            std::nothrow) unsigned char[static_cast<std::size_t>(kill_text->size + KILL_BLOCK)]);
        if (grown == nullptr) return FALSE;
        // Before the first growth the storage is null and nothing is held, so there is nothing to
        // copy.
        if (kill_text->used > 0)
            std::memcpy(grown.get(), kill_text->storage.get(),
                        static_cast<std::size_t>(kill_text->used));
        kill_text->storage = std::move(grown);
        kill_text->size += KILL_BLOCK;
    }
    kill_text->storage[kill_text->used++] = static_cast<unsigned char>(ch);
    return TRUE;
}

void kill_take_back() {
    // The capacity stays, so the next append reuses this slot without growing.
    if (kill_text->used > 0) --kill_text->used;
}

int kill_char_at(int i) {
    if (i < 0 || i >= kill_text->used) return -1;
    return kill_text->storage[i];
}

}  // namespace pelmo
