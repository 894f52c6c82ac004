#include "text/line_arena.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstring>
#include <map>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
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

// The smallest block: a record with no text, and its red zone. A free block split to serve a
// line is either taken whole or leaves at least this much, so that what is left is a block too.
constexpr std::size_t MIN_SPAN = 1 + REDZONE_UNITS;

// 2^32 units of 16 bytes is all a 32-bit reference can reach.
constexpr std::size_t LARGEST_RESERVATION = std::size_t{1} << 36;
constexpr std::size_t SMALLEST_RESERVATION = std::size_t{1} << 26;
// Free blocks of fewer units than this each have a list by size; larger ones are kept in a map.
constexpr std::size_t SMALL_SPANS = 4096;
constexpr std::size_t WORD_BITS = 64;
static_assert(SMALL_SPANS / WORD_BITS <= WORD_BITS, "one word tells which words have a bit");

// Pages are made present this many bytes at a time, ahead of the blocks carved from them: one
// system call instead of a fault per page when a big file is read, and at most this much memory
// taken before it is needed.
constexpr std::size_t POPULATE_STEP = std::size_t{64} << 10;

std::size_t reserved_units = 0;
// What set_arena_limit lets the arena hand out.
std::size_t limit_units = SIZE_MAX;
// The top: blocks are carved from here, and a freed block that reaches it moves it back.
std::size_t next_unit = 1;  // unit 0 is never handed out: reference 0 means no line
// Both are shared with the thread that makes pages present ahead of a big reading.
std::atomic<std::size_t> carved_bytes{0};
std::atomic<std::size_t> populated_bytes{0};

// Everything below keeps track of freed space. None of it is written while nothing has been
// freed, so reading a file into a fresh editor takes no memory for it.

// A bit for each unit of the arena, set where a free block ends, so that a freed block finds a
// free block just before it. It is reserved with the arena, right after it, and its pages take
// memory only where blocks have been freed.
std::uint64_t* ends_free = nullptr;
// The first block of each small size's list, a bit for each of those lists that holds a block
// and a bit for each word of those bits that is not zero: the smallest listed block that fits
// is two word scans away.
std::array<LineRef, SMALL_SPANS> small_free{};
std::array<std::uint64_t, SMALL_SPANS / WORD_BITS> small_listed{};
std::uint64_t small_listed_words = 0;
// The first block of each large size's list.
std::map<std::size_t, LineRef> large_free;
// Blocks on all the lists: while there are none, a block is carved with no search.
std::size_t free_blocks = 0;

// A free block's first unit takes the place of a line's record. The mark lies where a line
// keeps its capacity, which is never negative, so whether the block after a freed one is free
// can be read from it. The last unit repeats the span at the same place, so the block after
// finds where this one starts; in a one-unit block the two are the same unit.
//
// No FreeBlock object ever lives in the arena: this only says where its fields lie, and they
// are read and written as bytes. A unit read as a free block may hold a live line's record, and
// through a pointer of another type than the record's the compiler may assume the two never
// share memory.
struct FreeBlock {
    LineRef next_ref;
    LineRef prev_ref;
    std::uint32_t span;  // units, the red zone included
    std::uint32_t mark;
};
static_assert(sizeof(FreeBlock) == ARENA_UNIT);
static_assert(offsetof(FreeBlock, mark) == offsetof(Line, capacity));
static_assert(sizeof(FreeBlock::mark) == sizeof(Line::capacity));
constexpr std::uint32_t FREE_MARK = 0xFFFFFFFF;  // -1 as a capacity

bool reserve() {
    // Only pages that are written take memory; the reservation itself is address space.
    for (std::size_t bytes = LARGEST_RESERVATION; bytes >= SMALLEST_RESERVATION; bytes /= 2) {
        const std::size_t bitmap_bytes = bytes / ARENA_UNIT / CHAR_BIT;
        void* at = mmap(nullptr, bytes + bitmap_bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (at != MAP_FAILED) {
            arena_detail::base = static_cast<std::byte*>(at);
            reserved_units = bytes / ARENA_UNIT;
            ends_free = reinterpret_cast<std::uint64_t*>(arena_detail::base + bytes);
            return true;
        }
    }
    return false;
}

std::size_t block_units(int capacity) {
    return 1 + static_cast<std::size_t>(capacity) / ARENA_UNIT;
}

// Free blocks stay poisoned under the address sanitizer, so that a use of a freed line is
// reported; their own bookkeeping is read and written only here, unchecked.
#define PELMO_FREE_BLOCK_ACCESS __attribute__((no_sanitize("address")))

PELMO_FREE_BLOCK_ACCESS std::uint32_t read_field(std::size_t ref, std::size_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, arena_detail::base + ref * ARENA_UNIT + offset, sizeof value);
    return value;
}

PELMO_FREE_BLOCK_ACCESS void write_field(std::size_t ref, std::size_t offset, std::uint32_t value) {
    std::memcpy(arena_detail::base + ref * ARENA_UNIT + offset, &value, sizeof value);
}

bool is_free(std::size_t ref) {
    return read_field(ref, offsetof(FreeBlock, mark)) == FREE_MARK;
}

/// The span kept in a free block's first or last unit.
std::size_t span_at(std::size_t ref) {
    return read_field(ref, offsetof(FreeBlock, span));
}

LineRef next_free(LineRef ref) {
    return read_field(ref, offsetof(FreeBlock, next_ref));
}

LineRef prev_free(LineRef ref) {
    return read_field(ref, offsetof(FreeBlock, prev_ref));
}

void set_next_free(LineRef ref, LineRef next) {
    write_field(ref, offsetof(FreeBlock, next_ref), next);
}

void set_prev_free(LineRef ref, LineRef prev) {
    write_field(ref, offsetof(FreeBlock, prev_ref), prev);
}

void write_tags(std::size_t ref, std::size_t span) {
    write_field(ref, offsetof(FreeBlock, mark), FREE_MARK);
    write_field(ref, offsetof(FreeBlock, span), static_cast<std::uint32_t>(span));
    write_field(ref + span - 1, offsetof(FreeBlock, span), static_cast<std::uint32_t>(span));
}

bool ends_free_at(std::size_t unit) {
    return (ends_free[unit / WORD_BITS] >> (unit % WORD_BITS) & 1) != 0;
}

void set_ends_free(std::size_t unit, bool free) {
    const std::uint64_t bit = std::uint64_t{1} << (unit % WORD_BITS);
    if (free) {
        ends_free[unit / WORD_BITS] |= bit;
    } else {
        ends_free[unit / WORD_BITS] &= ~bit;
    }
}

void set_listed(std::size_t span, bool listed) {
    const std::size_t word = span / WORD_BITS;
    const std::uint64_t bit = std::uint64_t{1} << (span % WORD_BITS);
    if (listed) {
        small_listed[word] |= bit;
    } else {
        small_listed[word] &= ~bit;
    }
    const std::uint64_t word_bit = std::uint64_t{1} << word;
    if (small_listed[word] != 0) {
        small_listed_words |= word_bit;
    } else {
        small_listed_words &= ~word_bit;
    }
}

/// The smallest small size from `least` up whose list holds a block; 0 when there is none.
std::size_t first_listed_from(std::size_t least) {
    std::size_t word = least / WORD_BITS;
    std::uint64_t bits = small_listed[word] & ~std::uint64_t{0} << (least % WORD_BITS);
    if (bits == 0) {
        if (word + 1 == SMALL_SPANS / WORD_BITS) return 0;
        const std::uint64_t words = small_listed_words & ~std::uint64_t{0} << (word + 1);
        if (words == 0) return 0;
        word = static_cast<std::size_t>(std::countr_zero(words));
        bits = small_listed[word];
    }
    return word * WORD_BITS + static_cast<std::size_t>(std::countr_zero(bits));
}

/// Makes the `span` units at `ref` a free block on its size's list.
void list_free(LineRef ref, std::size_t span) {
    write_tags(ref, span);
    set_ends_free(ref + span - 1, true);
    LineRef& head = span < SMALL_SPANS ? small_free[span] : large_free[span];
    set_next_free(ref, head);
    set_prev_free(ref, 0);
    if (head != 0) set_prev_free(head, ref);
    head = ref;
    if (span < SMALL_SPANS) set_listed(span, true);
    ++free_blocks;
}

/// Takes the free block of `span` units at `ref` off its list, to be used or merged.
void unlist_free(LineRef ref, std::size_t span) {
    const LineRef next = next_free(ref);
    const LineRef prev = prev_free(ref);
    set_ends_free(ref + span - 1, false);
    if (next != 0) set_prev_free(next, prev);
    --free_blocks;
    if (prev != 0) {
        set_next_free(prev, next);
    } else if (span < SMALL_SPANS) {
        small_free[span] = next;
        if (next == 0) set_listed(span, false);
    } else if (next != 0) {
        large_free[span] = next;
    } else {
        large_free.erase(span);
    }
}

/// The smallest listed block that serves `span` units, and its span: one of exactly that size,
/// or one that leaves a whole block over. {0, 0} when none does.
std::pair<LineRef, std::size_t> fitting_block(std::size_t span) {
    if (span < SMALL_SPANS && small_free[span] != 0) return {small_free[span], span};
    const std::size_t least = span + MIN_SPAN;
    if (least < SMALL_SPANS) {
        const std::size_t found = first_listed_from(least);
        if (found != 0) return {small_free[found], found};
    }
    auto found = large_free.end();
    if (span >= SMALL_SPANS) found = large_free.find(span);
    if (found == large_free.end()) found = large_free.lower_bound(least);
    if (found == large_free.end()) return {0, 0};
    return {found->second, found->first};
}

/// A block of `span` units from the free lists, split from a larger one if need be; 0 when
/// none serves.
LineRef take_free(std::size_t span) {
    const auto [ref, found] = fitting_block(span);
    if (ref == 0) return 0;
    unlist_free(ref, found);
    if (found > span) list_free(static_cast<LineRef>(ref + span), found - span);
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

LineRef carve(std::size_t span) {
    if (next_unit + span > std::min(reserved_units, limit_units)) return 0;
    auto ref = static_cast<LineRef>(next_unit);
    next_unit += span;
    carved_bytes.store(next_unit * ARENA_UNIT, std::memory_order_relaxed);
    populate_up_to(next_unit * ARENA_UNIT);
    return ref;
}

/// Moves the top back to `unit`, where a free block that reached it began.
void lower_top(std::size_t unit) {
    next_unit = unit;
    carved_bytes.store(next_unit * ARENA_UNIT, std::memory_order_relaxed);
}

}  // namespace

Line* arena_get(int capacity) {
    if (arena_detail::base == nullptr && !reserve()) return nullptr;
    const std::size_t units = block_units(capacity);
    LineRef ref = free_blocks == 0 ? 0 : take_free(units + REDZONE_UNITS);
    if (ref == 0) ref = carve(units + REDZONE_UNITS);
    if (ref == 0) return nullptr;
    // Space the top took back may still be poisoned from when it was a free block.
    unpoison(line_at(ref), units * ARENA_UNIT);
    poison(arena_detail::base + (ref + units) * ARENA_UNIT, REDZONE_UNITS * ARENA_UNIT);
    Line* line = new (line_at(ref)) Line{};
    line->capacity = capacity;
    return line;
}

void arena_put(Line* line) {
    std::size_t start = line_ref(line);
    std::size_t span = block_units(line->capacity) + REDZONE_UNITS;
    poison(line, span * ARENA_UNIT);
    const std::size_t end = start + span;
    if (ends_free_at(start - 1)) {
        const std::size_t before = span_at(start - 1);
        start -= before;
        span += before;
        unlist_free(static_cast<LineRef>(start), before);
    }
    if (end == next_unit) {
        lower_top(start);
        return;
    }
    if (is_free(end)) {
        const std::size_t after = span_at(end);
        span += after;
        unlist_free(static_cast<LineRef>(end), after);
    }
    list_free(static_cast<LineRef>(start), span);
}

std::vector<FreeSpace> arena_free_spaces() {
    std::vector<FreeSpace> spaces;
    for (std::size_t ref = 1; ref < next_unit;) {
        if (is_free(ref)) {
            const std::size_t span = span_at(ref);
            spaces.push_back({static_cast<LineRef>(ref), span,
                              static_cast<int>((span - MIN_SPAN) * ARENA_UNIT)});
            ref += span;
        } else {
            ref += block_units(line_at(static_cast<LineRef>(ref))->capacity) + REDZONE_UNITS;
        }
    }
    return spaces;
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

std::size_t arena_capacity() {
    if (arena_detail::base == nullptr && !reserve()) return 0;
    return std::min(reserved_units, limit_units) * ARENA_UNIT;
}

void set_arena_limit(std::size_t bytes) {
    limit_units = bytes == 0 ? SIZE_MAX : bytes / ARENA_UNIT;
}

void arena_reset() {
    if (arena_detail::base == nullptr) return;
    // Every page carved or made present goes, and with it every bit set for a free block's end.
    // The poison of freed blocks and red zones may stay: a block is unpoisoned as it is handed out.
    const std::size_t bytes = std::max(next_unit * ARENA_UNIT, populated_bytes.load());
    madvise(arena_detail::base, bytes, MADV_DONTNEED);
    madvise(ends_free, bytes / ARENA_UNIT / CHAR_BIT + 1, MADV_DONTNEED);
    next_unit = 1;
    carved_bytes.store(0);
    populated_bytes.store(0);
    small_free.fill(0);
    small_listed.fill(0);
    small_listed_words = 0;
    large_free.clear();
    free_blocks = 0;
}

}  // namespace pelmo
