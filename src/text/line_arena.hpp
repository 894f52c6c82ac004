// Storage for lines. Every line record and its text share one block carved from a single
// reserved address range, so a link between lines is a 32-bit block number rather than a
// pointer: a line costs its text, rounded to 16 bytes, plus a 16-byte record.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace pelmo {

/// A line's place in the arena, counted in 16-byte units; 0 stands for no line.
using LineRef = std::uint32_t;

inline constexpr std::size_t ARENA_UNIT = 16;

namespace arena_detail {
extern std::byte* base;
}

struct Line;

/// The line of a reference that is not 0.
inline Line* line_of(LineRef ref) {
    return reinterpret_cast<Line*>(arena_detail::base + std::size_t{ref} * ARENA_UNIT);
}

inline Line* line_at(LineRef ref) {
    return ref == 0 ? nullptr : line_of(ref);
}

inline LineRef line_ref(const Line* line) {
    if (line == nullptr) return 0;
    return static_cast<LineRef>((reinterpret_cast<const std::byte*>(line) - arena_detail::base) /
                                ARENA_UNIT);
}

/// How far ahead of a line a walk along the list asks for memory.
inline constexpr std::intptr_t WALK_PREFETCH_BYTES = 1024;

/// One line of text. Its `capacity` bytes of text follow the record; only `used` count.
struct Line {
    LineRef next_ref = 0;
    LineRef prev_ref = 0;
    int used = 0;
    int capacity = 0;

    // Lines read from a file lie one after the other in the arena, and a walk along them waits
    // on every link: asking early for the memory some lines ahead halves the time of a long walk.
    // A prefetch never faults, so the guess costs nothing when the lines lie elsewhere.
    // Only a line in a list is walked from, and a list is a ring through its header: both links
    // are always there.
    Line* next() const {
        prefetch_at(WALK_PREFETCH_BYTES);
        return line_of(next_ref);
    }
    Line* prev() const {
        prefetch_at(-WALK_PREFETCH_BYTES);
        return line_of(prev_ref);
    }
    void set_next(Line* line) { next_ref = line_ref(line); }
    void set_prev(Line* line) { prev_ref = line_ref(line); }
    unsigned char* text() { return reinterpret_cast<unsigned char*>(this + 1); }
    const unsigned char* text() const { return reinterpret_cast<const unsigned char*>(this + 1); }

private:
    // The address is computed as a number: it may lie outside the arena, where it is never read.
    void prefetch_at(std::intptr_t distance) const {
        __builtin_prefetch(reinterpret_cast<const void*>(  // NOLINT(performance-no-int-to-ptr)
            reinterpret_cast<std::intptr_t>(this) + distance));
    }
};
static_assert(sizeof(Line) == ARENA_UNIT);

/// The largest text a line may hold; larger requests fail as if memory had run out.
inline constexpr int LINE_CAPACITY_MAX = 1 << 30;

/// A block for a line record with `capacity` bytes of text (a multiple of 16), or nullptr when
/// the arena is exhausted. The record's fields are zero.
Line* arena_get(int capacity);

/// Gives a line's block back. It merges with the free space on either side, serves later lines
/// of its capacity or less, and, when it reaches the end of what was carved, goes back to the
/// carving.
void arena_put(Line* line);

/// While it lives, a second thread makes the arena's next pages present a little ahead of the
/// blocks carved from them, up to `expected_bytes` past the blocks carved so far. Reading a big
/// file spends as long in the kernel making fresh pages present as in reading the file; with
/// this the two go on side by side. The thread never goes past `expected_bytes`, so memory is
/// taken early only if the reading needs it, and a small reading starts no thread at all.
class ArenaPrefault {
public:
    explicit ArenaPrefault(long long expected_bytes);
    ~ArenaPrefault();
    ArenaPrefault(const ArenaPrefault&) = delete;
    ArenaPrefault& operator=(const ArenaPrefault&) = delete;

private:
    static constexpr long long PREFAULT_MINIMUM = 4 << 20;
    static constexpr std::size_t PREFAULT_LEAD = std::size_t{2} << 20;
    void prefault(std::size_t limit);
    std::atomic<bool> done{false};
    std::thread helper;
};

/// Bytes of the arena handed out or held for reuse (the figure that grows with the text).
std::size_t arena_bytes_used();

/// The most bytes the arena can ever hand out, all it holds together; 0 when it has no memory.
std::size_t arena_capacity();

/// A stretch of free space between blocks in use: its first unit, the units it covers and the
/// largest capacity a line taking all of it would have.
struct FreeSpace {
    LineRef ref;
    std::size_t units;
    int capacity;
};

/// The free space in the arena, in the order of addresses, found by walking every block from
/// the first: checks of the arena's own bookkeeping look at it.
std::vector<FreeSpace> arena_free_spaces();

/// Makes the arena hand out no more than `bytes` (0: all it reserved), running out of memory
/// there: a harness that runs the editor on generated input bounds each run's memory with it.
void set_arena_limit(std::size_t bytes);

/// Forgets every block at once and gives the arena's memory back, as a new process finds it:
/// every line, linked anywhere or not, is gone.
void arena_reset();

}  // namespace pelmo
