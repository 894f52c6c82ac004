#include "text/line_arena.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "command/main_loop.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define PELMO_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELMO_TEST_ASAN 1
#endif
#endif

namespace pelmo::test {
namespace {

constexpr int BLOCK = 64 * 1024;

/// The number of blocks of BLOCK bytes the arena hands out before it runs out.
int blocks_until_exhausted() {
    int count = 0;
    while (arena_get(BLOCK) != nullptr) ++count;
    return count;
}

TEST(LineArena, LimitRunsOutOfMemoryAndResetStartsAfresh) {
    release_editor();  // no line of an earlier test may live on in the arena
    set_arena_limit(std::size_t{1} << 20);
    const int first = blocks_until_exhausted();
    EXPECT_GT(first, 10);
    EXPECT_LT(first, 16);
    arena_reset();
    EXPECT_EQ(arena_bytes_used(), ARENA_UNIT) << "nothing is carved";
    EXPECT_EQ(blocks_until_exhausted(), first) << "the limit holds again from the start";
    set_arena_limit(0);
    EXPECT_NE(arena_get(BLOCK), nullptr);
    arena_reset();
}

/// A line taken for a test, its record and every byte of its capacity written with a pattern
/// of its own, so that a block handed out twice or bookkeeping written into it shows.
struct Held {
    Line* line;
    unsigned seed;
};

unsigned char pattern_byte(unsigned seed, int i) {
    return static_cast<unsigned char>(seed * 31 + static_cast<unsigned>(i) * 7);
}

Held hold(int capacity, unsigned seed) {
    Line* line = arena_get(capacity);
    if (line == nullptr) return {nullptr, seed};
    line->next_ref = seed;
    line->prev_ref = ~seed;
    line->used = capacity;
    for (int i = 0; i < capacity; ++i) line->text()[i] = pattern_byte(seed, i);
    return {line, seed};
}

bool intact(const Held& held) {
    const Line* line = held.line;
    if (line->next_ref != held.seed || line->prev_ref != ~held.seed ||
        line->used != line->capacity) {
        return false;
    }
    for (int i = 0; i < line->capacity; ++i) {
        if (line->text()[i] != pattern_byte(held.seed, i)) return false;
    }
    return true;
}

/// The units from the first to one past the last that a block covers.
struct Extent {
    std::size_t first;
    std::size_t end;
    bool free;
};

/// No two blocks, held or free, share a unit, and free space is merged: no two free blocks
/// follow each other without a held one between them, and none lies last, below the top.
void expect_merged_and_apart(const std::vector<Held>& held) {
    std::vector<Extent> extents;
    for (const FreeSpace& space : arena_free_spaces()) {
        extents.push_back({space.ref, space.ref + space.units, true});
    }
    for (const Held& h : held) {
        const std::size_t ref = line_ref(h.line);
        extents.push_back(
            {ref, ref + 1 + static_cast<std::size_t>(h.line->capacity) / ARENA_UNIT, false});
    }
    std::sort(extents.begin(), extents.end(),
              [](const Extent& a, const Extent& b) { return a.first < b.first; });
    const std::size_t top = arena_bytes_used() / ARENA_UNIT;
    for (std::size_t i = 0; i < extents.size(); ++i) {
        ASSERT_LE(extents[i].end, top);
        if (i == 0) continue;
        ASSERT_LE(extents[i - 1].end, extents[i].first) << "blocks overlap at " << extents[i].first;
        ASSERT_FALSE(extents[i - 1].free && extents[i].free)
            << "free space left unmerged at " << extents[i].first;
    }
    if (!extents.empty()) {
        ASSERT_FALSE(extents.back().free) << "free space left below the top";
    }
}

/// Mostly short lines, some near the size where free blocks stop having a list of their own,
/// and a few far beyond it.
int random_capacity(std::mt19937& random) {
    const auto units = [&](int low, int high) {
        return static_cast<int>(ARENA_UNIT) * std::uniform_int_distribution<int>(low, high)(random);
    };
    const unsigned kind = random() % 100;
    if (kind < 85) return units(0, 40);
    if (kind < 95) return units(4080, 4110);
    return units(5000, 9000);
}

class LineArenaReuse : public testing::Test {
protected:
    void SetUp() override { release_editor(); }
    void TearDown() override { arena_reset(); }
};

TEST_F(LineArenaReuse, RandomTakingAndGivingKeepsBlocksApartAndEveryFreeBlockReusable) {
    constexpr int STEPS = 20000;
    constexpr std::size_t HELD_AROUND = 300;
    const std::size_t start = arena_bytes_used();
    std::mt19937 random(20240601);
    std::vector<Held> held;
    for (int step = 0; step < STEPS; ++step) {
        const bool take = held.empty() || random() % (2 * HELD_AROUND) >= held.size();
        if (take) {
            held.push_back(hold(random_capacity(random), static_cast<unsigned>(step)));
            ASSERT_NE(held.back().line, nullptr);
        } else {
            const std::size_t i = random() % held.size();
            ASSERT_TRUE(intact(held[i])) << "step " << step;
            arena_put(held[i].line);
            held[i] = held.back();
            held.pop_back();
        }
        ASSERT_NO_FATAL_FAILURE(expect_merged_and_apart(held)) << "step " << step;
    }
    ASSERT_FALSE(arena_free_spaces().empty()) << "the run leaves free space to reuse";

    // Each free block, taken at its full size, serves a line without carving anything.
    const std::size_t top = arena_bytes_used();
    for (const FreeSpace& space : arena_free_spaces()) {
        held.push_back(hold(space.capacity, static_cast<unsigned>(held.size())));
    }
    EXPECT_EQ(arena_bytes_used(), top);
    EXPECT_TRUE(arena_free_spaces().empty());
    ASSERT_NO_FATAL_FAILURE(expect_merged_and_apart(held));

    std::shuffle(held.begin(), held.end(), random);
    for (const Held& h : held) {
        ASSERT_TRUE(intact(h));
        arena_put(h.line);
    }
    EXPECT_EQ(arena_bytes_used(), start) << "the top takes all the space back";
    EXPECT_TRUE(arena_free_spaces().empty());
}

/// Five neighbouring lines of `capacity`, of which the middle three are freed, the last of them
/// between the other two: the one free space they leave.
FreeSpace free_three_of_five(int capacity, std::vector<Held>& held) {
    for (unsigned i = 0; i < 5; ++i) held.push_back(hold(capacity, i));
    for (const std::size_t i : {1, 3, 2}) arena_put(held[i].line);
    held = {held[0], held[4]};
    const std::vector<FreeSpace> spaces = arena_free_spaces();
    EXPECT_EQ(spaces.size(), 1u);
    if (spaces.empty()) return {};
    EXPECT_EQ(spaces[0].ref + spaces[0].units, line_ref(held[1].line));
    EXPECT_GE(spaces[0].units, 3 * (1 + capacity / ARENA_UNIT));
    return spaces[0];
}

/// Gives back every held line and checks that the top took all the space back.
void expect_all_given_back(const std::vector<Held>& held) {
    for (const Held& h : held) {
        EXPECT_TRUE(intact(h));
        arena_put(h.line);
    }
    EXPECT_EQ(arena_bytes_used(), ARENA_UNIT);
    EXPECT_TRUE(arena_free_spaces().empty());
}

TEST_F(LineArenaReuse, MergedSpaceServesWhatFitsAroundTheLastSizeWithAList) {
    struct Case {
        int freed_capacity;
        int taken_capacity;
        bool served;  // from the merged space rather than carved
    };
    const Case cases[] = {
        {0,         0,          true },
        {16,        48,         true },
        {16,        80,         true },
        {16,        96,         false},
        {1364 * 16, 4094 * 16,  true },
        {1365 * 16, 4090 * 16,  true },
        {1366 * 16, 4100 * 16,  true },
        {4000 * 16, 4000 * 16,  true },
        {5000 * 16, 16,         true },
        {5000 * 16, 15000 * 16, true },
        {5000 * 16, 16000 * 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.freed_capacity << " freed, " << c.taken_capacity);
        arena_reset();
        std::vector<Held> held;
        const FreeSpace merged = free_three_of_five(c.freed_capacity, held);
        const std::size_t top = arena_bytes_used();
        held.push_back(hold(c.taken_capacity, 9));
        ASSERT_NE(held.back().line, nullptr);
        EXPECT_EQ(arena_bytes_used() == top, c.served) << "merged space " << merged.units;
        ASSERT_NO_FATAL_FAILURE(expect_merged_and_apart(held));
        expect_all_given_back(held);
    }
}

TEST_F(LineArenaReuse, SpaceOneUnitLargerThanALineIsNeverLost) {
    // Taking it would leave one unit over, too small for a block where each has a red zone.
    std::vector<Held> held;
    const FreeSpace merged = free_three_of_five(16, held);
    const std::size_t top = arena_bytes_used();
    held.push_back(hold(merged.capacity - 16, 9));
    ASSERT_NO_FATAL_FAILURE(expect_merged_and_apart(held));
    const std::vector<FreeSpace> spaces = arena_free_spaces();
    ASSERT_EQ(spaces.size(), 1u);
    if (arena_bytes_used() == top) {
        EXPECT_EQ(spaces[0].units, 1u) << "the unit over is a block of its own";
    } else {
        EXPECT_EQ(spaces[0].ref, merged.ref) << "the space is left whole";
        EXPECT_EQ(spaces[0].units, merged.units);
    }
    expect_all_given_back(held);
}

TEST_F(LineArenaReuse, LinesGrowingByteByByteLeaveLittleSpaceFree) {
    // As typing grows lines: the longer block is taken before the shorter one goes back.
    constexpr int LINES = 2000;
    constexpr int TYPED = 600'000;
    const std::size_t start = arena_bytes_used();
    std::vector<Line*> lines;
    lines.reserve(LINES);
    for (int i = 0; i < LINES; ++i) lines.push_back(arena_get(16));
    std::mt19937 random(5);
    for (int i = 0; i < TYPED; ++i) {
        Line*& line = lines[random() % LINES];
        if (line->used == line->capacity) {
            Line* longer = arena_get(line->capacity + 16);
            ASSERT_NE(longer, nullptr);
            std::memcpy(longer->text(), line->text(), static_cast<std::size_t>(line->used));
            longer->used = line->used;
            arena_put(line);
            line = longer;
        }
        line->text()[line->used++] = static_cast<unsigned char>('a' + i % 26);
    }
    std::size_t free_bytes = 0;
    for (const FreeSpace& space : arena_free_spaces()) free_bytes += space.units * ARENA_UNIT;
    const std::size_t store_bytes = arena_bytes_used() - start;
    // Lines that only grow leave holes smaller than any of them behind; keeping every block a
    // line outgrew, as exact-size reuse did, would hold ten times the text.
    EXPECT_LT(free_bytes, TYPED / 6) << "store " << store_bytes;
    // The text, a record and a partly filled unit for each line and, under the address
    // sanitizer, a red zone each.
    const std::size_t held_bytes = TYPED + std::size_t{LINES} * 3 * ARENA_UNIT;
    EXPECT_LT(store_bytes, held_bytes + TYPED / 6) << "free " << free_bytes;
}

#ifdef PELMO_TEST_ASAN
TEST_F(LineArenaReuse, FreedLinesStayPoisoned) {
    Line* before = arena_get(32);
    Line* a = arena_get(32);
    Line* b = arena_get(64);
    Line* after = arena_get(32);
    ASSERT_NE(after, nullptr);
    arena_put(a);
    arena_put(b);  // merged with the block before it
    EXPECT_DEATH(a->text()[3] = 1, "use-after-poison");
    EXPECT_DEATH(b->text()[40] = 1, "use-after-poison");
    const std::size_t top = arena_bytes_used();
    Line* c = arena_get(16);  // split from the merged block, at either end of it
    ASSERT_EQ(arena_bytes_used(), top);
    c->text()[15] = 1;
    EXPECT_DEATH(c->text()[16] = 1, "use-after-poison");
    EXPECT_DEATH(b->text()[0] = 1, "use-after-poison") << "what is left of the merged block";
    arena_put(after);  // goes back to the top
    EXPECT_DEATH(after->text()[0] = 1, "use-after-poison");
    arena_put(before);
}
#endif

}  // namespace
}  // namespace pelmo::test
