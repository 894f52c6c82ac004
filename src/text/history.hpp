// The undo history of a buffer: every change to its text, kept so that "undo" can take back
// whole commands and "redo" put them back.
//
// The primitive edits report each change before they make it. A change is an insertion or a
// deletion of bytes at a place in the text, the text being every line followed by a line end,
// or bytes overwritten in place. A place is a line number and an offset, which hold whatever
// lines the edits replace or free. An insertion keeps only its length: undoing it is a
// deletion, which keeps the bytes for redo. So undo and redo are one operation run in two
// directions: a step's changes are taken back, last first, by the primitive edits themselves,
// and what they report makes the step that puts them back again.
//
// A line's number is found by walking from a line whose number is known. Every change leaves
// the line before it as that line, since a change never touches the lines before its place; so
// typing and most commands walk a step or two, and the line index numbers a line farther off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "text/records.hpp"

namespace pelmo {

/// Bytes that go into the text: `length` of them from `text`, or as many copies of `fill` when
/// `text` is null.
struct NewBytes {
    const unsigned char* text = nullptr;
    int length = 0;
    unsigned char fill = 0;
};

/// Told of every change to a buffer's text as the history is, before it is made, with the bytes
/// that go in, and a line by its number: a record of the changes kept outside the editor. Line
/// numbers count from 0; the number of lines in the text stands for its end.
class ChangeLog {
public:
    virtual ~ChangeLog() = default;
    /// Bytes without a line end go in at `offset` of line `line`; at the end of the text they
    /// come as a new line.
    virtual void text_inserted(int line, int offset, const NewBytes& bytes) = 0;
    virtual void line_end_inserted(int line, int offset) = 0;
    /// `count` whole lines, from `first` on, were linked in as line `line` and those after it.
    virtual void lines_inserted(int line, const Line* first, int count) = 0;
    /// `length` bytes at `offset` of line `line` go, each line end among them counting one.
    virtual void deleted(int line, int offset, int length) = 0;
    virtual void overwritten(int line, int offset, const unsigned char* bytes, int length) = 0;
};

/// The most bytes a buffer's history holds; the oldest steps go, whole, to keep below it.
inline constexpr std::size_t HISTORY_LIMIT = std::size_t{64} << 20;

class History {
public:
    explicit History(Line* header);

    // Reports of the primitive edits, made before the change, of the buffer's text.

    /// Bytes without a line end go in at `offset` of `line`; at the header (the end of the
    /// text) they come as a new line with a line end of its own.
    void inserted(const Line* line, int offset, const NewBytes& bytes);
    /// A line end goes in at `offset` of `line`.
    void inserted_line_end(const Line* line, int offset);
    /// Whole lines, `bytes` of text and line ends, go in before `line`; more may follow at once
    /// with `more_inserted`, for a reading whose size is known only at its end. `first` is the
    /// first of the lines that came, linked in already.
    void lines_inserted(const Line* line, long long bytes, int lines);
    void more_inserted(const Line* first, long long bytes, int lines);
    /// `length` bytes at `offset` of `line` are deleted.
    void deleted(const Line* line, int offset, const unsigned char* bytes, int length);
    /// The line end after `offset` of `line` is deleted: the line is joined with the next, or is
    /// an empty last line and goes.
    void deleted_line_end(const Line* line, int offset);
    /// `length` bytes at `offset` of `line` are overwritten by `new_bytes`; `old_bytes` are
    /// what stood there.
    void overwritten(const Line* line, int offset, const unsigned char* old_bytes,
                     const unsigned char* new_bytes, int length);

    /// Tells `log` every change from now on; the history keeps it.
    void set_log(std::unique_ptr<ChangeLog> log) { log_ = std::move(log); }
    ChangeLog* log() const { return log_.get(); }

    /// The text as it is now is the text of the buffer's file.
    void mark_saved() { saved_ = state_; }
    /// Whether the text is as it was when last read or saved.
    bool at_saved() const { return state_ == saved_; }
    /// The number of the text as it is now: the same number, the same text.
    std::uint64_t state() const { return state_; }
    /// Forgets every step: the text as it is now, of `lines` lines, is where history starts.
    void restart(int lines);
    bool empty() const { return done_.steps.empty() && undone_.steps.empty(); }
    /// The number of the text that undoing every step gives, and whether every change since it
    /// was kept (none were lost for want of memory in the current command).
    std::uint64_t base_state() const {
        return done_.steps.empty() ? state_ : done_.steps.front().before;
    }
    bool keeps_every_change() const { return !dropped_; }

    /// Takes back the last step, or puts back the last step taken back, in the current buffer,
    /// whose history this is. False when there is none, or when the text could not be changed:
    /// the history is dropped then.
    bool undo() { return replay(done_, undone_); }
    bool redo() { return replay(undone_, done_); }
    bool can_undo() const { return !done_.steps.empty(); }
    bool can_redo() const { return !undone_.steps.empty(); }

    /// Bytes the history holds.
    std::size_t size() const { return size_; }

private:
    enum class Kind : std::uint8_t { INSERT, DELETE, OVERWRITE };
    struct Change {
        int line;
        int offset;
        int length;
        Kind kind;
    };
    struct Step {
        std::uint64_t before = 0;  // the text's state when the step began
        std::uint64_t serial = 0;  // the command that made its last change
        // Its changes are the last of its stack's when it is the last step, and so are its
        // bytes; the limit keeps both counts far below 2^32.
        std::uint32_t changes = 0;
        std::uint32_t bytes = 0;
        bool broke_line = false;
        std::size_t size() const { return sizeof(Step) + changes * sizeof(Change) + bytes; }
    };
    /// Steps, oldest first, and their changes and bytes (of the deletions and overwrites) one
    /// after another: a step costs its record and what it changed, nothing for storage of its
    /// own.
    struct Stack {
        std::deque<Step> steps;
        std::deque<Change> changes;
        std::deque<unsigned char> bytes;
        void pop_front();
        void pop_back();
        void clear();
    };

    int number_of(const Line* line);
    Line* line_numbered(int number);
    void set_anchor(const Line* line, int number);
    Stack* stack_for_change();
    bool joins(const Change& last, const Change& next) const;
    Step* add(Change change, const unsigned char* bytes);
    void insert_change(int line, int offset, int length);
    bool insert_at_dot(const std::deque<unsigned char>& bytes, std::size_t at, std::size_t n);
    void overwrite_from(Line* line, int offset, const std::deque<unsigned char>& bytes,
                        std::size_t at, int n);
    bool take_back(const Stack& stack);
    bool replay(Stack& from, Stack& to);
    void keep_within_limit();
    void forget_steps();
    void drop_all();

    Line* header_;
    // A line whose number is known, -1 for the header before the first line.
    const Line* anchor_;
    int anchor_number_ = -1;
    int lines_ = 0;  // lines in the text, the header's number

    Stack done_;
    Stack undone_;
    bool open_ = false;        // the last step done takes the changes of the current command
    Stack* target_ = nullptr;  // while set, changes go into its last step: it puts back the step
                               // being replayed
    // Where the last insertion ended, for the next to go on from it.
    int insert_end_line_ = -1;
    int insert_end_offset_ = 0;
    // Each text a buffer comes to has a number of its own, in every history alike: the same
    // number, the same text.
    std::uint64_t state_;
    std::uint64_t saved_;
    std::size_t size_ = 0;
    bool dropped_ = false;  // recording stopped until the next command
    std::uint64_t dropped_serial_ = 0;
    std::unique_ptr<ChangeLog> log_;
};

/// The buffer's text is as its file holds it (or is to count as unchanged): not changed, and
/// what undo or redo brings back to this text is not changed either.
void mark_text_saved(Buffer* bp);

}  // namespace pelmo
