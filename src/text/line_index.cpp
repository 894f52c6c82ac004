#include "text/line_index.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "text/alloc_fault.hpp"

namespace pelmo {

namespace {

// A chunk grown past MOST_LINES splits in two, and one shrunk below FEWEST_LINES joins a
// neighbour, but for a list's last chunk, which a file read grows line by line. A walk within a
// chunk stays short (a few microseconds), and a chunk is made for hundreds of lines read, so that
// the index adds little to the time of a read and a fraction of a byte a line to its memory.
constexpr int MOST_LINES = 512;
constexpr int FEWEST_LINES = 128;

/// Consecutive lines of a list, from `first` up to the first line of the next chunk (the header
/// after the last chunk); a list's first chunk starts at its header. Chunks of a list form a
/// treap in the order of their lines, each node counting its own lines and bytes and those of
/// the nodes below it.
struct Chunk {
    Chunk* parent = nullptr;
    Chunk* left = nullptr;
    Chunk* right = nullptr;
    LineRef first = 0;
    std::uint32_t priority = 0;
    int lines = 0;
    int tree_lines = 0;
    long long bytes = 0;
    long long tree_bytes = 0;
};

/// Every chunk of every list, by its first line, owned here. Most questions are about a line
/// that starts no chunk: an open table at most half full answers them after a probe or two, in
/// a few cache lines, for it holds only a line's number and a pointer a chunk.
class ChunkTable {
public:
    ChunkTable() = default;
    ChunkTable(const ChunkTable&) = delete;
    ChunkTable& operator=(const ChunkTable&) = delete;
    ~ChunkTable() { clear(); }

    Chunk* find(LineRef first) const {
        if (count_ == 0) return nullptr;
        for (std::size_t i = home(first);; i = (i + 1) & mask()) {
            if (firsts_[i] == first) return chunks_[i];
            if (firsts_[i] == 0) return nullptr;
        }
    }

    /// Makes room for one more chunk; false when memory runs out.
    bool make_room() {
        if (2 * (count_ + 1) <= firsts_.size()) return true;
        try {
            grow();
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    /// Adds a chunk, under its first line, to a table with room for it.
    void insert(Chunk* c) {
        std::size_t i = home(c->first);
        while (firsts_[i] != 0) i = (i + 1) & mask();
        firsts_[i] = c->first;
        chunks_[i] = c;
        ++count_;
    }

    /// Takes the chunk of `first` out. Those after it in its run move back into the gap, so
    /// that a search never stops short at an empty place.
    void remove(LineRef first) {
        std::size_t gap = home(first);
        while (firsts_[gap] != first) gap = (gap + 1) & mask();
        for (std::size_t i = (gap + 1) & mask(); firsts_[i] != 0; i = (i + 1) & mask()) {
            // An entry may fill the gap when the gap lies between its home and where it is.
            if (((i - home(firsts_[i])) & mask()) < ((i - gap) & mask())) continue;
            firsts_[gap] = firsts_[i];
            chunks_[gap] = chunks_[i];
            gap = i;
        }
        firsts_[gap] = 0;
        chunks_[gap] = nullptr;
        --count_;
    }

    /// Deletes every chunk.
    void clear() {
        for (const Chunk* c : chunks_) delete c;
        firsts_.clear();
        chunks_.clear();
        count_ = 0;
    }

private:
    std::size_t mask() const { return firsts_.size() - 1; }

    // Fibonacci hashing: the top bits of the product, which every bit of the number stirs.
    std::size_t home(LineRef first) const {
        return static_cast<std::size_t>((first * 0x9E3779B97F4A7C15ULL) >> shift_);
    }

    void grow() {
        const std::size_t size = firsts_.empty() ? 16 : 2 * firsts_.size();
        std::vector<LineRef> firsts(size, 0);
        std::vector<Chunk*> chunks(size, nullptr);
        firsts_.swap(firsts);
        chunks_.swap(chunks);
        shift_ = 64 - std::countr_zero(size);
        count_ = 0;
        for (Chunk* c : chunks) {
            if (c != nullptr) insert(c);
        }
    }

    std::vector<LineRef> firsts_;  // 0 where no chunk is
    std::vector<Chunk*> chunks_;
    std::size_t count_ = 0;
    int shift_ = 64;
};

ChunkTable chunks;

// The line whose chunk was last found or changed, and that chunk. Typing, reading a file line
// after line and most edits touch that line or its neighbour, and find their chunk without a
// walk. Kept right by every change of a chunk's lines; a neighbour takes over when the line
// goes.
struct KnownLine {
    const Line* line = nullptr;
    Chunk* chunk = nullptr;
};
KnownLine last;

std::uint32_t next_priority() {
    static std::uint32_t state = 0x9E3779B9U;
    state ^= state << 13U;
    state ^= state >> 17U;
    state ^= state << 5U;
    return state;
}

long long bytes_of(const Line* line) {
    return line->used + 1LL;
}

int tree_lines(const Chunk* c) {
    return c == nullptr ? 0 : c->tree_lines;
}

long long tree_bytes(const Chunk* c) {
    return c == nullptr ? 0 : c->tree_bytes;
}

void recount(Chunk* c) {
    c->tree_lines = c->lines + tree_lines(c->left) + tree_lines(c->right);
    c->tree_bytes = c->bytes + tree_bytes(c->left) + tree_bytes(c->right);
}

/// Adds lines and bytes to the counts of the tree of `c` and of every tree above it.
void add_to_trees(Chunk* c, int lines, long long bytes) {
    for (Chunk* node = c; node != nullptr; node = node->parent) {
        node->tree_lines += lines;
        node->tree_bytes += bytes;
    }
}

/// Adds lines and bytes to a chunk and to the counts of the trees it is in.
void add_counts(Chunk* c, int lines, long long bytes) {
    c->lines += lines;
    c->bytes += bytes;
    add_to_trees(c, lines, bytes);
}

// What the edits of one chunk have added to it and not yet to the trees it is in. Typing in a
// line, or reading a file line after line, changes one chunk many times over: its trees are
// brought up to date once, before they are next read or reshaped.
struct PendingCounts {
    Chunk* chunk = nullptr;
    int lines = 0;
    long long bytes = 0;
};
PendingCounts pending;

/// Brings every tree up to date with the edits counted.
void settle() {
    if (pending.chunk != nullptr) add_to_trees(pending.chunk, pending.lines, pending.bytes);
    pending = {};
}

/// Counts an edit of lines and bytes in chunk `c`, its trees left to the next settle.
void count_edit(Chunk* c, int lines, long long bytes) {
    if (pending.chunk != c) settle();
    c->lines += lines;
    c->bytes += bytes;
    pending.chunk = c;
    pending.lines += lines;
    pending.bytes += bytes;
}

Chunk* chunk_starting(const Line* line) {
    return chunks.find(line_ref(line));
}

Chunk* leftmost(Chunk* c) {
    while (c->left != nullptr) c = c->left;
    return c;
}

Chunk* rightmost(Chunk* c) {
    while (c->right != nullptr) c = c->right;
    return c;
}

Chunk* root_of(Chunk* c) {
    while (c->parent != nullptr) c = c->parent;
    return c;
}

Chunk* next_chunk(Chunk* c) {
    if (c->right != nullptr) return leftmost(c->right);
    while (c->parent != nullptr && c->parent->right == c) c = c->parent;
    return c->parent;
}

Chunk* previous_chunk(Chunk* c) {
    if (c->left != nullptr) return rightmost(c->left);
    while (c->parent != nullptr && c->parent->left == c) c = c->parent;
    return c->parent;
}

/// The chunk before `c` in the ring of its list: the last chunk before the first.
Chunk* chunk_before(Chunk* c) {
    Chunk* previous = previous_chunk(c);
    return previous != nullptr ? previous : rightmost(root_of(c));
}

/// The chunk of a line of an indexed list: that of the known line when it comes next (edits
/// made from the end of a text to its start), or else that of the nearest line at or before it
/// which starts a chunk or whose chunk is known. A list's header starts a chunk, so the walk
/// ends.
Chunk* chunk_of(const Line* line) {
    if (line->next() == last.line) {
        return line_of(last.chunk->first) == last.line ? chunk_before(last.chunk) : last.chunk;
    }
    for (;; line = line->prev()) {
        if (line == last.line) return last.chunk;
        if (Chunk* c = chunk_starting(line)) return c;
    }
}

/// The first line after the lines of `c`: the next chunk's first, or the header after the last.
const Line* line_after(Chunk* c) {
    const Chunk* next = next_chunk(c);
    if (next == nullptr) next = leftmost(root_of(c));
    return line_of(next->first);
}

/// Lifts `c` above its parent, the order of the chunks unchanged.
void rotate_up(Chunk* c) {
    Chunk* parent = c->parent;
    Chunk* grandparent = parent->parent;
    Chunk*& inner = parent->left == c ? c->right : c->left;
    (parent->left == c ? parent->left : parent->right) = inner;
    if (inner != nullptr) inner->parent = parent;
    inner = parent;
    parent->parent = c;
    c->parent = grandparent;
    if (grandparent != nullptr) {
        (grandparent->left == parent ? grandparent->left : grandparent->right) = c;
    }
    recount(parent);
    recount(c);
}

/// Hangs `fresh`, with its own counts set, into the tree just after `c`.
void insert_after(Chunk* c, Chunk* fresh) {
    fresh->priority = next_priority();
    recount(fresh);
    Chunk* parent = c;
    if (c->right == nullptr) {
        c->right = fresh;
    } else {
        parent = leftmost(c->right);
        parent->left = fresh;
    }
    fresh->parent = parent;
    add_to_trees(parent, fresh->lines, fresh->bytes);
    while (fresh->parent != nullptr && fresh->parent->priority < fresh->priority) {
        rotate_up(fresh);
    }
}

/// Takes `c`, whose counts are 0, out of the tree and the table, and deletes it.
void remove_chunk(Chunk* c) {
    while (c->left != nullptr || c->right != nullptr) {
        Chunk* child = c->left;
        if (child == nullptr || (c->right != nullptr && c->right->priority > child->priority)) {
            child = c->right;
        }
        rotate_up(child);
    }
    if (Chunk* parent = c->parent) (parent->left == c ? parent->left : parent->right) = nullptr;
    chunks.remove(c->first);
    delete c;
}

/// A new chunk starting at `first`, in no tree yet; nullptr when memory runs out.
Chunk* new_chunk(const Line* first) {
    if (allocation_fails(AllocationSite::LINE_INDEX) || !chunks.make_room()) return nullptr;
    auto* c = new (std::nothrow) Chunk;
    if (c == nullptr) return nullptr;
    c->first = line_ref(first);
    chunks.insert(c);
    return c;
}

/// Makes `line`, a line of `c`, its first line. The table keeps its size: this cannot fail.
void move_first(Chunk* c, const Line* line) {
    chunks.remove(c->first);
    c->first = line_ref(line);
    chunks.insert(c);
}

/// Cuts a chunk in halves, and those again, until each is within bounds; a chunk stays whole
/// when memory runs out, to be cut when it grows again.
void split(Chunk* c) {
    settle();
    const int moved = c->lines / 2;
    const Line* first_moved = line_after(c);
    long long moved_bytes = 0;
    bool known_line_moves = false;
    for (int i = 0; i < moved; ++i) {
        first_moved = first_moved->prev();
        moved_bytes += bytes_of(first_moved);
        known_line_moves = known_line_moves || first_moved == last.line;
    }
    Chunk* half = new_chunk(first_moved);
    if (half == nullptr) return;
    add_counts(c, -moved, -moved_bytes);
    half->lines = moved;
    half->bytes = moved_bytes;
    insert_after(c, half);
    if (known_line_moves) last.chunk = half;
    if (c->lines > MOST_LINES) split(c);
    if (half->lines > MOST_LINES) split(half);
}

/// `later`, the chunk after `earlier`, joins it: its lines are counted in `earlier`.
void join(Chunk* earlier, Chunk* later) {
    const int lines = later->lines;
    const long long bytes = later->bytes;
    add_counts(later, -lines, -bytes);
    add_counts(earlier, lines, bytes);
    if (last.chunk == later) last.chunk = earlier;
    remove_chunk(later);
}

/// Brings a chunk that has shrunk below FEWEST_LINES back within bounds: the smaller of its
/// neighbours joins it, or it joins that one, so that the result is seldom cut again.
void join_small(Chunk* c) {
    settle();
    Chunk* previous = previous_chunk(c);
    Chunk* next = next_chunk(c);
    if (next != nullptr && (previous == nullptr || next->lines < previous->lines)) {
        join(c, next);
    } else if (previous != nullptr) {
        join(previous, c);
        c = previous;
    }
    if (c->lines > MOST_LINES) split(c);
}

/// Starts a chunk of `line` just after `c`; false when memory runs out.
bool start_chunk_after(Chunk* c, const Line* line) {
    settle();
    Chunk* fresh = new_chunk(line);
    if (fresh == nullptr) return false;
    fresh->lines = 1;
    fresh->bytes = bytes_of(line);
    insert_after(c, fresh);
    last = {line, fresh};
    return true;
}

/// The root of the tree of the list of `header`.
Chunk* root_of_list(const Line* header) {
    return root_of(chunk_starting(header));
}

/// Lines and bytes in the chunks before `c`.
TextPlace counted_before(Chunk* c) {
    TextPlace place{tree_lines(c->left), tree_bytes(c->left)};
    for (; c->parent != nullptr; c = c->parent) {
        if (c->parent->right != c) continue;
        place.line += tree_lines(c->parent->left) + c->parent->lines;
        place.bytes += tree_bytes(c->parent->left) + c->parent->bytes;
    }
    return place;
}

void drop_tree(const Chunk* c) {
    if (c == nullptr) return;
    drop_tree(c->left);
    drop_tree(c->right);
    chunks.remove(c->first);
    delete c;
}

/// What is wrong with the links, priorities and counts of the tree under `c`; empty when nothing.
std::string tree_fault(const Chunk* c) {
    if (c == nullptr) return {};
    for (const Chunk* child : {c->left, c->right}) {
        if (child == nullptr) continue;
        if (child->parent != c) return "a chunk's child does not have it as parent";
        if (child->priority > c->priority) return "a chunk's child has a higher priority";
    }
    if (c->tree_lines != c->lines + tree_lines(c->left) + tree_lines(c->right) ||
        c->tree_bytes != c->bytes + tree_bytes(c->left) + tree_bytes(c->right)) {
        return "a chunk's counts of its tree are not the sums";
    }
    std::string fault = tree_fault(c->left);
    return fault.empty() ? tree_fault(c->right) : fault;
}

void collect_in_order(const Chunk* c, std::vector<const Chunk*>& order) {
    if (c == nullptr) return;
    collect_in_order(c->left, order);
    order.push_back(c);
    collect_in_order(c->right, order);
}

/// What is wrong with what the chunk `number` of `count` says of the lines counted in it.
std::string chunk_fault(const Chunk* c, std::size_t number, std::size_t count, TextPlace held) {
    const std::string name = "chunk " + std::to_string(number) + " of " + std::to_string(count);
    if (c->lines != held.line || c->bytes != held.bytes) {
        return name + " counts " + std::to_string(c->lines) + " lines and " +
               std::to_string(c->bytes) + " bytes, but holds " + std::to_string(held.line) +
               " and " + std::to_string(held.bytes);
    }
    if (c->lines > MOST_LINES || (number + 1 < count && c->lines < FEWEST_LINES)) {
        return name + " holds " + std::to_string(c->lines) + " lines";
    }
    return {};
}

/// Links `line` into the chunk of the line before it, found the long way, or into a new chunk.
/// Kept out of line, so that the short way of index_line_linked, taken for nearly every line of
/// a file read, needs no registers saved.
[[gnu::noinline]] void link_in_chunk(const Line* line) {
    // When the known line comes after the line, no walk finds the chunk.
    const Line* after = line->next();
    Chunk* c = nullptr;
    if (after == last.line) {
        c = line_of(last.chunk->first) == after ? chunk_before(last.chunk) : last.chunk;
    } else {
        c = chunk_of(line->prev());
    }
    // A file read adds its lines at the list's end: a full last chunk is left as it is, and the
    // line starts the next, without a walk to count the lines of a split.
    if (c->lines >= MOST_LINES && next_chunk(c) == nullptr && chunk_starting(after) != nullptr &&
        start_chunk_after(c, line)) {
        return;
    }
    count_edit(c, 1, bytes_of(line));
    last = {line, c};
    if (c->lines > MOST_LINES) split(c);
}

}  // namespace

std::string index_fault(const Line* header) {
    settle();
    Chunk* first = chunk_starting(header);
    if (first == nullptr) return "the header starts no chunk";
    const Chunk* root = root_of(first);
    std::string fault = tree_fault(root);
    if (!fault.empty()) return fault;
    std::vector<const Chunk*> order;
    collect_in_order(root, order);
    if (order.front() != first) return "the header's chunk is not the first";
    const bool last_in_list = last.chunk != nullptr && root_of(last.chunk) == root;
    bool last_seen = false;
    std::size_t number = 0;
    TextPlace held;
    const Line* line = header;
    do {
        if (const Chunk* c = chunk_starting(line); c != nullptr && line != header) {
            fault = chunk_fault(order[number], number, order.size(), held);
            if (!fault.empty()) return fault;
            if (++number == order.size() || order[number] != c) {
                return "a line starts a chunk out of the order of the tree";
            }
            held = {};
        }
        if (line == last.line) {
            if (last.chunk != order[number]) return "the line last touched is of another chunk";
            last_seen = true;
        }
        ++held.line;
        held.bytes += bytes_of(line);
        line = line->next();
    } while (line != header);
    fault = chunk_fault(order[number], number, order.size(), held);
    if (!fault.empty()) return fault;
    if (number + 1 != order.size()) return "the tree has chunks that start at no line";
    if (last_in_list && !last_seen) return "the line last touched is not in its chunk's list";
    return {};
}

bool index_new_list(const Line* header) {
    Chunk* c = new_chunk(header);
    if (c == nullptr) return false;
    c->priority = next_priority();
    c->lines = 1;
    c->bytes = bytes_of(header);
    recount(c);
    return true;
}

void index_drop_list(const Line* header) {
    settle();
    last = {};
    drop_tree(root_of_list(header));
}

void index_reset() {
    pending = {};
    last = {};
    chunks.clear();
}

void index_line_linked(const Line* line) {
    // The line joins the chunk of the line before it. Reading a file links each line after the
    // one before, the known line, mostly in a chunk with room: that costs no more than counting.
    if (line->prev() == last.line && last.chunk->lines < MOST_LINES) {
        count_edit(last.chunk, 1, bytes_of(line));
        last.line = line;
        return;
    }
    link_in_chunk(line);
}

void index_line_unlinked(const Line* line) {
    Chunk* c = chunk_of(line);
    count_edit(c, -1, -bytes_of(line));
    if (line_of(c->first) != line) {
        last = {line->prev(), c};
    } else if (c->lines > 0) {
        move_first(c, line->next());
        last = {line->next(), c};
    } else {
        // Only the last chunk, below its bounds, can lose its only line; the first chunk, the
        // header's, never does.
        Chunk* previous = previous_chunk(c);
        settle();
        join(previous, c);
        last = {line->prev(), previous};
        return;
    }
    // Chunks below their bounds get there here, by one line, but for the last, which may stay.
    if (c->lines == FEWEST_LINES - 1 && next_chunk(c) != nullptr) join_small(c);
}

void index_line_replaced(const Line* old, const Line* fresh) {
    Chunk* c = chunk_of(old);
    if (line_of(c->first) == old) move_first(c, fresh);
    count_edit(c, 0, fresh->used - old->used);
    last = {fresh, c};
}

void index_length_changed(const Line* line, int delta) {
    Chunk* c = chunk_of(line);
    count_edit(c, 0, delta);
    last = {line, c};
}

TextPlace index_place_of(const Line* header, const Line* line) {
    settle();
    if (line == header) {
        const Chunk* root = root_of_list(header);
        return {root->tree_lines - 1, root->tree_bytes - 1};
    }
    TextPlace place;
    Chunk* c = chunk_starting(line);
    while (c == nullptr) {
        line = line->prev();
        ++place.line;
        place.bytes += bytes_of(line);
        c = chunk_starting(line);
    }
    const TextPlace before = counted_before(c);
    // The header is the list's line 0, with one byte: the text starts after it.
    return {before.line + place.line - 1, before.bytes + place.bytes - 1};
}

Line* index_line_numbered(Line* header, int number) {
    settle();
    const Chunk* c = root_of_list(header);
    long long index = number + 1LL;
    if (number < 0 || index >= c->tree_lines) return header;
    for (;;) {
        if (index < tree_lines(c->left)) {
            c = c->left;
            continue;
        }
        index -= tree_lines(c->left);
        if (index < c->lines) break;
        index -= c->lines;
        c = c->right;
    }
    Line* line = line_of(c->first);
    for (; index > 0; --index) line = line->next();
    return line;
}

}  // namespace pelmo
