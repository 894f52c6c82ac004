#include "text/line_arena.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define PELMO_ARENA_REDZONE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define PELMO_ARENA_REDZONE 1
#endif
#endif

namespace pelmo {

namespace arena_detail {
std::byte* base = nullptr;
}

namespace {

#ifdef PELMO_ARENA_REDZONE
// Under the address sanitizer every block is followed by a poisoned unit and freed blocks are
// poisoned, so running off a line's text or using a freed line is reported as it would be with
// malloc.
constexpr std::size_t REDZONE_UNITS = 1;
void poison(void* at, std::size_t bytes) {
    ASAN_POISON_MEMORY_REGION(at, bytes);
}
void unpoison(void* at, std::size_t bytes) {
    ASAN_UNPOISON_MEMORY_REGION(at, bytes);
}
#else
constexpr std::size_t REDZONE_UNITS = 0;
void poison(void*, std::size_t) {}
void unpoison(void*, std::size_t) {}
#endif

// 2^32 units of 16 bytes is all a 32-bit reference can reach.
constexpr std::size_t LARGEST_RESERVATION = std::size_t{1} << 36;
constexpr std::size_t SMALLEST_RESERVATION = std::size_t{1} << 26;
// Blocks of up to this many units each have a free list; larger ones are kept by size.
constexpr std::size_t SMALL_BLOCK_UNITS = 4096;

// Pages are made present this many bytes at a time, ahead of the blocks carved from them: one
// system call instead of a fault per page when a big file is read, and at most this much memory
// taken before it is needed.
constexpr std::size_t POPULATE_STEP = std::size_t{64} << 10;

std::size_t reserved_units = 0;
std::size_t next_unit = 1;  // unit 0 is never handed out: reference 0 means no line
// Both are shared with the thread that makes pages present ahead of a big reading.
std::atomic<std::size_t> carved_bytes{0};
std::atomic<std::size_t> populated_bytes{0};
std::vector<LineRef> small_free;
std::multimap<std::size_t, LineRef> large_free;

bool reserve() {
    // Only pages that are written take memory; the reservation itself is address space.
    for (std::size_t bytes = LARGEST_RESERVATION; bytes >= SMALLEST_RESERVATION; bytes /= 2) {
        void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (at != MAP_FAILED) {
            arena_detail::base = static_cast<std::byte*>(at);
            reserved_units = bytes / ARENA_UNIT;
            small_free.assign(SMALL_BLOCK_UNITS + 1, 0);
            return true;
        }
    }
    return false;
}

std::size_t block_units(int capacity) {
    return 1 + static_cast<std::size_t>(capacity) / ARENA_UNIT;
}

LineRef take_free(std::size_t units) {
    if (units <= SMALL_BLOCK_UNITS) {
        LineRef ref = small_free[units];
        if (ref != 0) {
            unpoison(line_at(ref), units * ARENA_UNIT);
            small_free[units] = line_at(ref)->next_ref;
        }
        return ref;
    }
    auto found = large_free.find(units);
    if (found == large_free.end()) return 0;
    LineRef ref = found->second;
    large_free.erase(found);
    unpoison(line_at(ref), units * ARENA_UNIT);
    return ref;
}

/// Claims the next step of pages below `limit` and makes them present; false when the pages
/// below `limit` are claimed already. A kernel without the request leaves the pages to be
/// faulted in one by one, as they would be anyway.
bool populate_step(std::size_t limit) {
    std::size_t at = populated_bytes.load(std::memory_order_relaxed);
    do {
        if (at >= limit) return false;
    } while (!populated_bytes.compare_exchange_weak(at, at + POPULATE_STEP));
    const std::size_t step = std::min(POPULATE_STEP, reserved_units * ARENA_UNIT - at);
    madvise(arena_detail::base + at, step, MADV_POPULATE_WRITE);
    return true;
}

void populate_up_to(std::size_t bytes) {
    while (populate_step(bytes)) {
    }
}

LineRef carve(std::size_t units) {
    if (next_unit + units + REDZONE_UNITS > reserved_units) return 0;
    auto ref = static_cast<LineRef>(next_unit);
    next_unit += units + REDZONE_UNITS;
    carved_bytes.store(next_unit * ARENA_UNIT, std::memory_order_relaxed);
    populate_up_to(next_unit * ARENA_UNIT);
    poison(arena_detail::base + (next_unit - REDZONE_UNITS) * ARENA_UNIT,
           REDZONE_UNITS * ARENA_UNIT);
    return ref;
}

}  // namespace

Line* arena_get(int capacity) {
    if (arena_detail::base == nullptr && !reserve()) return nullptr;
    std::size_t units = block_units(capacity);
    LineRef ref = take_free(units);
    if (ref == 0) ref = carve(units);
    if (ref == 0) return nullptr;
    Line* line = new (line_at(ref)) Line{};
    line->capacity = capacity;
    return line;
}

void arena_put(Line* line) {
    std::size_t units = block_units(line->capacity);
    LineRef ref = line_ref(line);
    if (units <= SMALL_BLOCK_UNITS) {
        line->next_ref = small_free[units];
        small_free[units] = ref;
    } else {
        large_free.emplace(units, ref);
    }
    poison(line, units * ARENA_UNIT);
}

ArenaPrefault::ArenaPrefault(long long expected_bytes) {
    if (expected_bytes < PREFAULT_MINIMUM) return;
    if (arena_detail::base == nullptr && !reserve()) return;
    const std::size_t limit =
        std::min(carved_bytes.load() + static_cast<std::size_t>(expected_bytes),
                 reserved_units * ARENA_UNIT);
    // Signals are the editor's business: the helper takes none of them.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
        helper = std::thread([this, limit] { prefault(limit); });
    } catch (const std::system_error&) {
        // Without a second thread the reading makes its pages present itself.
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

ArenaPrefault::~ArenaPrefault() {
    if (!helper.joinable()) return;
    done.store(true);
    helper.join();
}

void ArenaPrefault::prefault(std::size_t limit) {
    constexpr timespec pause{0, 100'000};
    while (!done.load(std::memory_order_relaxed)) {
        const std::size_t ahead = carved_bytes.load(std::memory_order_relaxed) + PREFAULT_LEAD;
        if (populate_step(std::min(ahead, limit))) continue;
        if (populated_bytes.load(std::memory_order_relaxed) >= limit) return;
        nanosleep(&pause, nullptr);
    }
}

std::size_t arena_bytes_used() {
    return next_unit * ARENA_UNIT;
}

}  // namespace pelmo
