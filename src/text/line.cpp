#include "text/line.hpp"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "text/alloc_fault.hpp"
#include "text/characters.hpp"
#include "text/history.hpp"
#include "text/kill.hpp"
#include "text/line_index.hpp"
#include "text/text_report.hpp"

namespace pelmo {

namespace {

/// Whether a line of `used` bytes can take `more`; counts far beyond memory are refused before
/// they can overflow.
bool can_grow(int used, int more) {
    return more >= 0 && more <= LINE_CAPACITY_MAX - used;
}

/// The history of the current buffer, which the primitive edits tell each change before they
/// make it; nullptr for a buffer that keeps none.
History* history() {
    return editor.current_buffer->history.get();
}

Line* out_of_memory() {
    report_out_of_memory();
    return nullptr;
}

/// A line that must grow to hold `used` bytes is replaced by one of this capacity. Ordinary lines
/// grow to the size they need. A long line that grows is one that many insertions or joins are
/// making (a replace of every line end, a yank of many copies): it takes half its size again in
/// room to spare, so that each of its bytes is copied a few times in all rather than once for
/// every insertion.
Line* line_alloc_to_grow(int used) {
    if (used < LONG_LINE) return line_alloc(used);
    Line* line = line_alloc(used + std::min(used / 2, LINE_CAPACITY_MAX - used));
    if (line != nullptr) line->used = used;
    return line;
}

void unlink_line(Line* line) {
    line->prev()->set_next(line->next());
    line->next()->set_prev(line->prev());
    index_line_unlinked(line);
}

/// Puts `fresh` where `old` stands in its list; `old` keeps its links until it is freed.
void replace_line(Line* old, Line* fresh) {
    fresh->set_next(old->next());
    fresh->set_prev(old->prev());
    old->prev()->set_next(fresh);
    old->next()->set_prev(fresh);
    index_line_replaced(old, fresh);
}

/// Hands every position that may lie on a line an edit changes to `move`, which puts it where
/// the same character stands after the edit: each window's dot and mark, and the dot and mark
/// that a buffer no window shows keeps. Every edit moves positions through here, by a rule of
/// its own. A mark that is not set has no line, so no rule moves it.
template <class Move>
void move_positions(Move move) {
    for (Window* wp = editor.window_list; wp != nullptr; wp = wp->next) {
        move(wp->dot);
        move(wp->mark);
    }
    for (Buffer* bp = editor.buffer_list; bp != nullptr; bp = bp->next) {
        if (bp->window_count != 0) continue;
        move(bp->dot);
        move(bp->mark);
    }
}

/// Windows start at whole lines: one whose top line was `from` starts at `to`.
void move_top_lines(const Line* from, Line* to) {
    for (Window* wp = editor.window_list; wp != nullptr; wp = wp->next) {
        if (wp->top_line == from) wp->top_line = to;
    }
}

/// `first` and the line after it have become `joined`, `first`'s text followed by the other's.
/// Call before `first`'s length changes.
void join_positions(Line* first, Line* second, Line* joined) {
    const int shift = first->used;
    move_top_lines(first, joined);
    move_top_lines(second, joined);
    move_positions([&](Position& p) {
        if (p.line == second) {
            p = {joined, p.offset + shift};
        } else if (p.line == first) {
            p.line = joined;
        }
    });
}

/// Removes `count` bytes at `pos` of a line, moving dots and marks after them back.
void delete_in_line(Line* line, int pos, int count) {
    if (History* h = history()) h->deleted(line, pos, line->text() + pos, count);
    std::memmove(line->text() + pos, line->text() + pos + count,
                 static_cast<std::size_t>(line->used - pos - count));
    resize_line(line, -count);
    move_positions([&](Position& p) {
        if (p.line == line && p.offset >= pos) p.offset = std::max(pos, p.offset - count);
    });
}

}  // namespace

void report_out_of_memory() {
    report_to_user(TextReport::OUT_OF_MEMORY);
}

bool line_store_can_take(long long lines, long long text_bytes) {
    // Each line takes its record and at least one block of text. The store's address space is
    // far larger than the memory that can fill it.
    const long long least =
        lines * static_cast<long long>(sizeof(Line)) + std::max(lines * LINE_BLOCK, text_bytes);
    // Asked once: the question costs a system call, and a newline asks it.
    static const long long memory =
        static_cast<long long>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
    const long long room =
        std::min(static_cast<long long>(arena_capacity()), memory > 0 ? memory : LLONG_MAX);
    if (least <= room) return true;
    report_out_of_memory();
    return false;
}

Line* line_alloc(int used) {
    if (used < 0 || used > LINE_CAPACITY_MAX) return out_of_memory();
    int capacity = (used + LINE_BLOCK - 1) & ~(LINE_BLOCK - 1);
    if (capacity == 0) capacity = LINE_BLOCK;
    Line* line = allocation_fails(AllocationSite::LINE) ? nullptr : arena_get(capacity);
    if (line == nullptr) return out_of_memory();
    line->used = used;
    return line;
}

void line_free(Line* line) {
    Line* next = line->next();
    move_top_lines(line, next);
    move_positions([&](Position& p) {
        if (p.line == line) p = {next, 0};
    });
    unlink_line(line);
    arena_put(line);
}

void resize_line(Line* line, int delta) {
    line->used += delta;
    index_length_changed(line, delta);
}

void overwrite_text(Line* line, int offset, const unsigned char* bytes, int n) {
    if (History* h = history()) h->overwritten(line, offset, line->text() + offset, bytes, n);
    std::memcpy(line->text() + offset, bytes, static_cast<std::size_t>(n));
}

void link_line_before(Line* line, Line* at) {
    Line* before = at->prev();
    line->set_prev(before);
    line->set_next(at);
    before->set_next(line);
    at->set_prev(line);
    index_line_linked(line);
}

Line* make_header_line() {
    Line* header = line_alloc(0);
    if (header == nullptr) return nullptr;
    header->set_next(header);
    header->set_prev(header);
    if (!index_new_list(header)) {
        arena_put(header);
        return out_of_memory();
    }
    return header;
}

void free_header_line(Line* header) {
    index_drop_list(header);
    arena_put(header);
}

void mark_changed(std::uint8_t flag) {
    Buffer* bp = editor.current_buffer;
    if (bp->window_count != 1) flag = REDRAW_HARD;
    if ((bp->flags & BUF_CHANGED) == 0) {
        flag |= REDRAW_MODE;
        bp->flags |= BUF_CHANGED;
    }
    for (Window* wp = editor.window_list; wp != nullptr; wp = wp->next) {
        if (wp->buffer == bp) wp->redraw |= flag;
    }
}

namespace {

/// Inserts `n` bytes at the dot: copies of `ch`, or the bytes of `text` when it is given.
int insert_run(int n, int ch, const unsigned char* text) {
    if (in_view_mode()) return refuse_in_view();
    mark_changed(REDRAW_EDIT);
    Window* current = editor.current_window;
    Line* cur = current->dot.line;
    const int pos = current->dot.offset;
    const auto fill = [&](unsigned char* at) {
        if (text != nullptr) {
            std::memcpy(at, text, static_cast<std::size_t>(n));
        } else {
            std::memset(at, ch, static_cast<std::size_t>(n));
        }
    };

    if (cur == editor.current_buffer->header) {
        if (pos != 0) {
            report_to_user(TextReport::INSERT_PAST_END);
            return FALSE;
        }
        Line* fresh = line_alloc(n);
        if (fresh == nullptr) return FALSE;
        if (History* h = history()) h->inserted(cur, 0, {text, n, static_cast<unsigned char>(ch)});
        link_line_before(fresh, cur);
        fill(fresh->text());
        current->dot = {fresh, n};
        return TRUE;
    }

    Line* work = cur;
    if (!can_grow(cur->used, n)) {
        out_of_memory();
        return FALSE;
    }
    if (cur->used + n > cur->capacity) {
        work = line_alloc_to_grow(cur->used + n);
        if (work == nullptr) return FALSE;
    }
    if (History* h = history()) h->inserted(cur, pos, {text, n, static_cast<unsigned char>(ch)});
    if (work != cur) {
        std::memcpy(work->text(), cur->text(), static_cast<std::size_t>(pos));
        std::memcpy(work->text() + pos + n, cur->text() + pos,
                    static_cast<std::size_t>(cur->used - pos));
        replace_line(cur, work);
        arena_put(cur);
    } else {
        std::memmove(cur->text() + pos + n, cur->text() + pos,
                     static_cast<std::size_t>(cur->used - pos));
        resize_line(cur, n);
    }
    fill(work->text() + pos);

    // What stood after the dot moves on; what stood at it stays before the new text, but for
    // the dot that typed it.
    move_top_lines(cur, work);
    move_positions([&](Position& p) {
        if (p.line != cur) return;
        p.line = work;
        if (p.offset > pos) p.offset += n;
    });
    current->dot = {work, pos + n};
    return TRUE;
}

}  // namespace

int insert_chars(int n, int ch) {
    return insert_run(n, ch, nullptr);
}

int insert_text(const unsigned char* text, int n) {
    if (n == 0) return TRUE;
    return insert_run(n, 0, text);
}

namespace {

/// Splits `cur` at `pos` by moving what follows `pos` to a new line after it: the text before
/// stays where it is, so the split copies only what follows.
int split_off_tail(Line* cur, int pos) {
    const int tail = cur->used - pos;
    Line* fresh = line_alloc(tail);
    if (fresh == nullptr) return FALSE;
    if (History* h = history()) h->inserted_line_end(cur, pos);
    std::memcpy(fresh->text(), cur->text() + pos, static_cast<std::size_t>(tail));
    resize_line(cur, -tail);
    link_line_before(fresh, cur->next());
    move_positions([&](Position& p) {
        if (p.line == cur && p.offset >= pos) p = {fresh, p.offset - pos};
    });
    return TRUE;
}

}  // namespace

int insert_newline() {
    if (in_view_mode()) return refuse_in_view();
    mark_changed(REDRAW_HARD);
    Line* cur = editor.current_window->dot.line;
    const int pos = editor.current_window->dot.offset;
    // A long line split near its end keeps its text before the split, so that cutting a long
    // line into pieces from its end back copies each piece once, not the rest of the line.
    if (pos >= LONG_LINE && pos > cur->used - pos) return split_off_tail(cur, pos);
    Line* fresh = line_alloc(pos);
    if (fresh == nullptr) return FALSE;
    if (History* h = history()) h->inserted_line_end(cur, pos);
    std::memcpy(fresh->text(), cur->text(), static_cast<std::size_t>(pos));
    std::memmove(cur->text(), cur->text() + pos, static_cast<std::size_t>(cur->used - pos));
    resize_line(cur, -pos);
    link_line_before(fresh, cur);

    // The new line holds what stood before the split, so it is where a window on the old line
    // now starts.
    move_top_lines(cur, fresh);
    move_positions([&](Position& p) {
        if (p.line != cur) return;
        if (p.offset < pos) {
            p.line = fresh;
        } else {
            p.offset -= pos;
        }
    });
    return TRUE;
}

int delete_chars(int n, bool to_kill) {
    if (in_view_mode()) return refuse_in_view();
    Window* current = editor.current_window;
    Line* header = editor.current_buffer->header;
    while (n > 0) {
        Line* cur = current->dot.line;
        const int pos = current->dot.offset;
        if (cur == header) return FALSE;
        const int chunk = std::min(cur->used - pos, n);

        if (chunk == 0) {
            // The break after a non-empty last line cannot be deleted. Stopping here keeps a
            // line end that was never removed out of the kill buffer and leaves the buffer
            // unchanged, as deleting nothing should.
            if (cur->next() == header && cur->used != 0) return TRUE;
            // A line end goes into the kill buffer before it leaves the text, so that a full
            // kill buffer can never make it vanish from both.
            if (to_kill && kill_append('\n') == FALSE) return FALSE;
            mark_changed(REDRAW_HARD);
            if (delete_line_break() == FALSE) {
                if (to_kill) kill_take_back();
                return FALSE;
            }
            --n;
            continue;
        }

        mark_changed(REDRAW_EDIT);
        // Only what reached the kill buffer is deleted: when it fills up, the rest of the
        // chunk stays in the text.
        int taken = chunk;
        if (to_kill) {
            for (taken = 0; taken < chunk; ++taken) {
                if (kill_append(cur->text()[pos + taken]) == FALSE) break;
            }
        }
        if (taken < chunk) {
            // A character is killed whole or not at all.
            const int whole = whole_chars_end(cur->text(), cur->used, pos, pos + taken);
            for (; taken > whole - pos; --taken) kill_take_back();
        }
        delete_in_line(cur, pos, taken);
        if (taken < chunk) return FALSE;
        n -= chunk;
    }
    return TRUE;
}

int delete_line_break() {
    if (in_view_mode()) return refuse_in_view();
    Line* cur = editor.current_window->dot.line;
    Line* succ = cur->next();
    if (succ == editor.current_buffer->header) {
        if (cur->used != 0) return TRUE;
        if (History* h = history()) h->deleted_line_end(cur, 0);
        line_free(cur);
        return TRUE;
    }

    if (succ->used <= cur->capacity - cur->used) {
        if (History* h = history()) h->deleted_line_end(cur, cur->used);
        std::memcpy(cur->text() + cur->used, succ->text(), static_cast<std::size_t>(succ->used));
        join_positions(cur, succ, cur);
        resize_line(cur, succ->used);
        unlink_line(succ);
        arena_put(succ);
        return TRUE;
    }

    if (!can_grow(cur->used, succ->used)) {
        out_of_memory();
        return FALSE;
    }
    Line* fresh = line_alloc_to_grow(cur->used + succ->used);
    if (fresh == nullptr) return FALSE;
    if (History* h = history()) h->deleted_line_end(cur, cur->used);
    std::memcpy(fresh->text(), cur->text(), static_cast<std::size_t>(cur->used));
    std::memcpy(fresh->text() + cur->used, succ->text(), static_cast<std::size_t>(succ->used));
    replace_line(cur, fresh);
    unlink_line(succ);
    join_positions(cur, succ, fresh);
    arena_put(cur);
    arena_put(succ);
    return TRUE;
}

}  // namespace pelmo
