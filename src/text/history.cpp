#include "text/history.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>
#include <vector>

#include "text/alloc_fault.hpp"
#include "text/line.hpp"
#include "text/line_index.hpp"

namespace pelmo {

namespace {

// A saved text that no undo or redo can bring back any more.
constexpr std::uint64_t UNREACHABLE = UINT64_MAX;

std::uint64_t next_state = 1;

std::uint64_t new_state() {
    return next_state++;
}

const unsigned char LINE_END[] = {'\n'};

// Lines a walk from a line of known number goes before the line index is asked instead.
constexpr int NEAR_LINES = 64;

Window* current() {
    return editor.current_window;
}

}  // namespace

History::History(Line* header)
    : header_(header), anchor_(header), state_(new_state()), saved_(state_) {}

int History::number_of(const Line* line) {
    if (line == header_) return lines_;
    if (line == anchor_) return anchor_number_;
    // Walks out from the anchor both ways and in from both ends of the text at once, so the
    // walk is as long as the shortest of the four, for a few lines: the line index finds a line
    // farther off in less.
    struct Walker {
        const Line* at;
        int number;
        int step;
    };
    Walker walkers[] = {
        {anchor_, anchor_number_, 1 },
        {anchor_, anchor_number_, -1},
        {header_, -1,             1 },
        {header_, lines_,         -1}
    };
    if (anchor_ == header_) walkers[0].at = walkers[1].at = nullptr;
    for (int round = 0; round < NEAR_LINES; ++round) {
        for (Walker& w : walkers) {
            if (w.at == nullptr) continue;
            w.at = w.step > 0 ? w.at->next() : w.at->prev();
            w.number += w.step;
            if (w.at == line) return w.number;
            if (w.at == header_) w.at = nullptr;
        }
    }
    return index_place_of(header_, line).line;
}

Line* History::line_numbered(int number) {
    if (number >= lines_) return header_;
    Line* line = header_;
    int at = -1;
    int distance = number + 1;
    if (anchor_ != header_ && std::abs(number - anchor_number_) < distance) {
        line = const_cast<Line*>(anchor_);
        at = anchor_number_;
        distance = std::abs(number - at);
    }
    if (lines_ - number < distance) {
        line = header_;
        at = lines_;
        distance = lines_ - number;
    }
    if (distance > NEAR_LINES) return index_line_numbered(header_, number);
    for (; at < number; ++at) line = line->next();
    for (; at > number; --at) line = line->prev();
    return line;
}

void History::set_anchor(const Line* line, int number) {
    anchor_ = line->prev();
    anchor_number_ = number - 1;
    if (anchor_ == header_) anchor_number_ = -1;
}

void History::Stack::pop_front() {
    const Step& step = steps.front();
    changes.erase(changes.begin(), changes.begin() + static_cast<std::ptrdiff_t>(step.changes));
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(step.bytes));
    steps.pop_front();
}

void History::Stack::pop_back() {
    const Step& step = steps.back();
    changes.erase(changes.end() - static_cast<std::ptrdiff_t>(step.changes), changes.end());
    bytes.erase(bytes.end() - static_cast<std::ptrdiff_t>(step.bytes), bytes.end());
    steps.pop_back();
}

void History::Stack::clear() {
    steps.clear();
    changes.clear();
    bytes.clear();
}

History::Stack* History::stack_for_change() {
    if (target_ != nullptr) return target_;
    const std::uint64_t serial = editor.undo_serial;
    if (open_) {
        Step& open = done_.steps.back();
        if (open.serial == serial) return &done_;
        if (editor.typing_run && !open.broke_line) {
            open.serial = serial;
            return &done_;
        }
    }
    if (dropped_ && dropped_serial_ == serial) {
        state_ = new_state();  // a text that no step leads to
        return nullptr;
    }
    dropped_ = false;
    // A new change: what was undone can no longer be redone, nor its texts reached.
    for (const Step& step : undone_.steps) {
        if (step.before == saved_) saved_ = UNREACHABLE;
        size_ -= step.size();
    }
    undone_.clear();
    try {
        done_.steps.emplace_back();
    } catch (const std::bad_alloc&) {
        drop_all();
        return nullptr;
    }
    Step& step = done_.steps.back();
    size_ += sizeof(Step);
    step.before = state_;
    state_ = new_state();
    step.serial = serial;
    open_ = true;
    return &done_;
}

History::Step* History::add(Change change, const unsigned char* bytes) {
    Stack* stack = stack_for_change();
    if (stack == nullptr) return nullptr;
    Step& step = stack->steps.back();
    try {
        if (allocation_fails(AllocationSite::HISTORY)) throw std::bad_alloc();
        if (step.changes > 0 && joins(stack->changes.back(), change)) {
            stack->changes.back().length += change.length;
        } else {
            stack->changes.push_back(change);
            ++step.changes;
            size_ += sizeof(Change);
        }
        if (change.kind != Kind::INSERT) {
            stack->bytes.insert(stack->bytes.end(), bytes, bytes + change.length);
            step.bytes += static_cast<std::uint32_t>(change.length);
            size_ += static_cast<std::size_t>(change.length);
        }
    } catch (const std::bad_alloc&) {
        drop_all();
        return nullptr;
    }
    if (target_ == nullptr) keep_within_limit();
    return dropped_ ? nullptr : &step;
}

bool History::joins(const Change& last, const Change& next) const {
    if (last.kind != next.kind || last.length > INT_MAX - next.length) return false;
    switch (next.kind) {
        case Kind::INSERT:
            return next.line == insert_end_line_ && next.offset == insert_end_offset_;
        case Kind::DELETE: return next.line == last.line && next.offset == last.offset;
        case Kind::OVERWRITE:
            return next.line == last.line && next.offset == last.offset + last.length;
    }
    return false;
}

void History::insert_change(int line, int offset, int length) {
    add({line, offset, length, Kind::INSERT}, nullptr);
}

void History::inserted(const Line* line, int offset, const NewBytes& bytes) {
    const int number = number_of(line);
    set_anchor(line, number);
    if (log_ != nullptr) log_->text_inserted(number, offset, bytes);
    const int length = bytes.length + (line == header_ ? 1 : 0);
    insert_change(number, offset, length);
    if (line == header_) {
        ++lines_;
        insert_end_line_ = number + 1;
        insert_end_offset_ = 0;
    } else {
        insert_end_line_ = number;
        insert_end_offset_ = offset + length;
    }
}

void History::inserted_line_end(const Line* line, int offset) {
    const int number = number_of(line);
    set_anchor(line, number);
    if (log_ != nullptr) log_->line_end_inserted(number, offset);
    Step* step = add({number, offset, 1, Kind::INSERT}, nullptr);
    // Typing goes on in the same step only on its line.
    if (step != nullptr) step->broke_line = true;
    ++lines_;
    insert_end_line_ = number + 1;
    insert_end_offset_ = 0;
}

void History::lines_inserted(const Line* line, long long bytes, int lines) {
    const int number = number_of(line);
    set_anchor(line, number);
    insert_end_line_ = number;
    insert_end_offset_ = 0;
    more_inserted(line, bytes, lines);
}

void History::more_inserted(const Line* first, long long bytes, int lines) {
    if (log_ != nullptr && lines > 0) log_->lines_inserted(insert_end_line_, first, lines);
    // The first insertion of a reading may insert nothing yet: a change of length 0 is kept
    // all the same, so that the step exists and what follows joins it.
    do {
        const int length = static_cast<int>(std::min<long long>(bytes, INT_MAX));
        insert_change(insert_end_line_, 0, length);
        bytes -= length;
    } while (bytes > 0);
    lines_ += lines;
    insert_end_line_ += lines;
}

void History::deleted(const Line* line, int offset, const unsigned char* bytes, int length) {
    const int number = number_of(line);
    set_anchor(line, number);
    if (log_ != nullptr) log_->deleted(number, offset, length);
    add({number, offset, length, Kind::DELETE}, bytes);
    insert_end_line_ = -1;
}

void History::deleted_line_end(const Line* line, int offset) {
    deleted(line, offset, LINE_END, 1);
    --lines_;
}

void History::overwritten(const Line* line, int offset, const unsigned char* old_bytes,
                          const unsigned char* new_bytes, int length) {
    const int number = number_of(line);
    set_anchor(line, number);
    if (log_ != nullptr) log_->overwritten(number, offset, new_bytes, length);
    add({number, offset, length, Kind::OVERWRITE}, old_bytes);
    insert_end_line_ = -1;
}

void History::forget_steps() {
    done_.clear();
    undone_.clear();
    open_ = false;
    size_ = 0;
}

void History::restart(int lines) {
    forget_steps();
    lines_ = lines;
    anchor_ = header_;
    anchor_number_ = -1;
    insert_end_line_ = -1;
    saved_ = state_;
}

void History::drop_all() {
    forget_steps();
    state_ = new_state();
    dropped_ = true;
    dropped_serial_ = editor.undo_serial;
    target_ = nullptr;
    report_to_user(TextReport::HISTORY_DROPPED);
}

void History::keep_within_limit() {
    while (size_ > HISTORY_LIMIT && done_.steps.size() > 1) {
        size_ -= done_.steps.front().size();
        done_.pop_front();
    }
    if (size_ > HISTORY_LIMIT) drop_all();
}

/// Puts the `n` bytes of `bytes` from `at` on, line ends among them, in at the dot, by the
/// primitive edits. A line at a time is copied out of the store, so that putting back a big
/// deletion takes no second copy of it.
bool History::insert_at_dot(const std::deque<unsigned char>& bytes, std::size_t at, std::size_t n) {
    const std::size_t end = at + n;
    std::vector<unsigned char> line;
    while (at < end) {
        line.clear();
        while (at < end && bytes[at] != '\n') line.push_back(bytes[at++]);
        const bool line_end = at < end;
        ++at;
        const int length = static_cast<int>(line.size());
        if (current()->dot.line == header_) {
            // At the end of the text a line comes whole: its line end is its own.
            const int status = length > 0 ? insert_text(line.data(), length) : insert_newline();
            if (status != TRUE) return false;
            current()->dot = {header_, 0};
        } else {
            if (length > 0 && insert_text(line.data(), length) != TRUE) return false;
            if (line_end && insert_newline() != TRUE) return false;
        }
        if (dropped_) return false;  // the store read from is gone
    }
    return true;
}

/// Writes the `n` bytes of `bytes` from `at` on over the text at `offset` of `line`, a piece at
/// a time; stops when the history is dropped.
void History::overwrite_from(Line* line, int offset, const std::deque<unsigned char>& bytes,
                             std::size_t at, int n) {
    constexpr int PIECE = 4096;
    unsigned char piece[PIECE];
    for (int done = 0; done < n;) {
        const int length = std::min(PIECE, n - done);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at) + done, length, piece);
        overwrite_text(line, offset + done, piece, length);
        if (dropped_) return;  // the store read from is gone
        done += length;
    }
    mark_changed(REDRAW_EDIT);
}

bool History::take_back(const Stack& stack) {
    const Step& step = stack.steps.back();
    const std::size_t first = stack.changes.size() - step.changes;
    std::size_t bytes_end = stack.bytes.size();
    for (std::size_t i = stack.changes.size(); i-- > first;) {
        const Change change = stack.changes[i];
        Line* line = line_numbered(change.line);
        current()->dot = {line, change.offset};
        if (change.kind != Kind::INSERT) bytes_end -= static_cast<std::size_t>(change.length);
        bool done = true;
        switch (change.kind) {
            case Kind::INSERT:
                done = change.length == 0 || delete_chars(change.length, false) == TRUE;
                break;
            case Kind::DELETE:
                done =
                    insert_at_dot(stack.bytes, bytes_end, static_cast<std::size_t>(change.length));
                break;
            case Kind::OVERWRITE:
                overwrite_from(line, change.offset, stack.bytes, bytes_end, change.length);
                break;
        }
        // A drop empties the stacks this loop reads.
        if (!done || dropped_) return false;
    }
    // The dot goes where the step's first change was, where the text taken back stood.
    if (step.changes > 0) {
        const Change& change = stack.changes[first];
        current()->dot = {line_numbered(change.line), change.offset};
    }
    current()->redraw |= REDRAW_MOVE;
    return true;
}

bool History::replay(Stack& from, Stack& to) {
    if (from.steps.empty()) return false;
    open_ = false;
    try {
        to.steps.emplace_back();
    } catch (const std::bad_alloc&) {
        drop_all();
        return false;
    }
    to.steps.back().before = state_;
    size_ += sizeof(Step);
    target_ = &to;
    dropped_ = false;
    bool done = false;
    try {
        done = take_back(from);
    } catch (const std::bad_alloc&) {
        done = false;
    }
    target_ = nullptr;
    if (!done || dropped_) {
        // The text is partly taken back: the drop gives it a number no step leads to.
        if (!dropped_) drop_all();
        return false;
    }
    state_ = from.steps.back().before;
    size_ -= from.steps.back().size();
    from.pop_back();
    keep_within_limit();
    return true;
}

void mark_text_saved(Buffer* bp) {
    bp->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
    if (bp->history != nullptr) bp->history->mark_saved();
}

}  // namespace pelmo
