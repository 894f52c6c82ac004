/*
 * Keeps `editor.buffer_list`, a singly linked list of buffers sorted by name, and runs the
 * commands that find, create, show, empty, rename, list and delete buffers. `lookup_buffer` is the
 * only place a buffer is created; there it gets a header line and, unless it is internal, a
 * history and a journal. `switch_buffer` and `leave_buffer` share each buffer's `window_count`,
 * which decides whether a window takes the buffer's saved dot and mark or copies them from another
 * window. Emptying and removing both go through `may_discard` and `free_text`, so unsaved changes
 * are asked about first. The listing is rebuilt into `editor.list_buffer` on each request.
 */
#include "buffers/buffer.hpp"

#include <cstring>
#include <new>
#include <string>

#include "buffers/window.hpp"
#include "command/main_loop.hpp"
#include "command/prompts.hpp"
#include "display/message.hpp"
#include "files/buffer_journal.hpp"
#include "files/file_commands.hpp"
#include "text/alloc_fault.hpp"
#include "text/characters.hpp"
#include "text/history.hpp"
#include "text/line.hpp"
#include "text/line_index.hpp"

namespace pelmo {

namespace {

/// Inserts a new buffer so that the list stays in ascending byte order of names.
void insert_in_name_order(Buffer* bp) {
    // A reference to the list head, so that assigning `head` also updates `editor.buffer_list`.
    Buffer*& head = editor.buffer_list;
    if (head == nullptr || std::strcmp(head->name, bp->name) > 0) {
        bp->next = head;
        head = bp;
        return;
    }
    Buffer* at = head;
    while (at->next != nullptr && std::strcmp(at->next->name, bp->name) <= 0) at = at->next;
    bp->next = at->next;
    at->next = bp;
}

void unlink_buffer(Buffer* bp) {
    // Walking the links rather than the buffers means removing the head needs no special case.
    // `bp` must be in the list.
    Buffer** link = &editor.buffer_list;
    while (*link != bp) link = &(*link)->next;
    *link = bp->next;
}

bool name_taken_by_other(const char* name) {
    for (const Buffer* bp = editor.buffer_list; bp != nullptr; bp = bp->next) {
        // The current buffer is skipped, so renaming a buffer to its own name is allowed.
        if (bp != editor.current_buffer && std::strcmp(bp->name, name) == 0) return true;
    }
    return false;
}

/// The number of characters in the buffer, each line end counting as one.
long long buffer_size(const Buffer* bp) {
    // The byte place of the header itself is the position just past the last line end.
    return index_place_of(bp->header, bp->header).bytes;
}

// Listing columns: flags and modes, the size from column 9, the name from 16, the file from 32.
constexpr int SIZE_FIELD_WIDTH = 6;
constexpr int FILE_COLUMN = 32;
constexpr int LIST_LINE_MAX = 127;

const unsigned char* bytes_of(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

/// The screen column at which the first `length` bytes of a listing line end.
int listed_column(const std::string& line, std::size_t length) {
    return display_column(bytes_of(line), static_cast<int>(length));
}

/// How many bytes of a listing line fit in `columns` screen columns, whole characters only.
std::size_t listed_bytes(const std::string& line, int columns) {
    const int used = static_cast<int>(line.size());
    int col = 0;
    int offset = 0;
    // Each step advances by one whole character. The loop stops before a character whose end would
    // pass `columns`, so a wide character that would cross the limit is dropped entirely.
    while (offset < used) {
        int next = offset;
        col = column_after_char(col, bytes_of(line), used, next);
        if (col > columns) break;
        offset = next;
    }
    return static_cast<std::size_t>(offset);
}

std::string list_line(const Buffer* bp) {
    std::string line;
    line += bp->active ? '@' : ' ';
    line += (bp->flags & BUF_CHANGED) != 0 ? '*' : ' ';
    line += ' ';
    for (int i = 0; i < MODE_COUNT; ++i)
        line += (bp->modes & (1 << i)) != 0 ? MODE_LETTERS[i] : '.';
    line += ' ';
    line += format_right_aligned(buffer_size(bp), SIZE_FIELD_WIDTH);
    line += ' ';
    line += bp->name;
    if (bp->file_name[0] != '\0') {
        // Measured in screen columns rather than bytes, so multibyte names still pad correctly. A
        // name ending at column 20 gets 12 spaces, which puts the file name at column 32. A name
        // already at or past column 32 gets no padding.
        const int name_end = listed_column(line, line.size());
        if (name_end < FILE_COLUMN)
            line.append(static_cast<std::size_t>(FILE_COLUMN - name_end), ' ');
        line += bp->file_name;
        // Trims the whole line to `LIST_LINE_MAX` columns, so a long file name is cut at a
        // character boundary.
        line.resize(listed_bytes(line, LIST_LINE_MAX));
    }
    return line;
}

bool append_list_line(const std::string& text) {
    Buffer* lb = editor.list_buffer;
    Line* line = line_alloc(static_cast<int>(text.size()));
    if (line == nullptr) return false;
    std::memcpy(line->text(), text.data(), text.size());
    link_line_before(line, lb->header);
    // When the buffer was empty, its dot was on the header; the first appended line then becomes
    // the dot.
    if (lb->dot.line == lb->header) lb->dot.line = line;
    return true;
}

int build_buffer_list() {
    Buffer* lb = editor.list_buffer;
    // Clearing the changed flag first means `empty_buffer` never asks "Discard changes" about the
    // old listing.
    lb->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
    const int status = empty_buffer(lb);
    if (status != TRUE) return status;
    lb->file_name[0] = '\0';
    if (!append_list_line("AC MODES   Size Buffer          File") ||
        !append_list_line("-- -----   ---- ------          ----")) {
        return FALSE;
    }
    for (const Buffer* bp = editor.buffer_list; bp != nullptr; bp = bp->next) {
        // Internal buffers are left out of the listing, and a failed line allocation ends the
        // build with FALSE.
        if ((bp->flags & BUF_INTERNAL) == 0 && !append_list_line(list_line(bp))) return FALSE;
    }
    return TRUE;
}

/// Reads a buffer name at the prompt; an empty name is no name, wherever the reply came from.
int read_buffer_name(const char* prompt, char* name) {
    const int status = prompt_reply(prompt, name, BUFFER_NAME_SIZE);
    // After this, a cancelled prompt and an empty name both reach the callers as something other
    // than TRUE, so they return without acting.
    if (status == TRUE && name[0] == '\0') return FALSE;
    return status;
}

}  // namespace

std::string format_right_aligned(long long number, int width) {
    std::string digits = std::to_string(number);
    // A number wider than its field is shown whole: a cut size would be a wrong one.
    if (digits.size() < static_cast<std::size_t>(width)) {
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), ' ');
    }
    return digits;
}

Buffer* lookup_buffer(const char* name, bool create, std::uint8_t flags) {
    // Names are compared as they would be stored, so a longer name can never make a second
    // buffer of the same stored name.
    char wanted[BUFFER_NAME_SIZE];
    copy_text(wanted, BUFFER_NAME_SIZE, name);
    for (Buffer* bp = editor.buffer_list; bp != nullptr; bp = bp->next) {
        if (std::strcmp(bp->name, wanted) != 0) continue;
        // A match on an internal buffer refuses even when `create` is set; no second buffer is
        // made under its name.
        if ((bp->flags & BUF_INTERNAL) != 0) {
            write_message("Cannot select builtin buffer");
            return nullptr;
        }
        return bp;
    }
    if (!create) return nullptr;
    auto* bp = new_record<Buffer>(AllocationSite::BUFFER);
    if (bp == nullptr) return nullptr;
    Line* header = make_header_line();
    if (header == nullptr) {
        delete bp;
        return nullptr;
    }
    bp->header = header;
    // Internal buffers get neither history nor journal, so `free_text` records nothing for them.
    if ((flags & BUF_INTERNAL) == 0) {
        bp->history.reset(new (std::nothrow) History(header));
        // On failure the header and record are freed before anything is linked, so the list never
        // holds a half-built buffer.
        if (bp->history == nullptr) {
            free_header_line(header);
            delete bp;
            return nullptr;
        }
        attach_journal(bp);
    }
    // A dot on the header is how an empty buffer starts.
    bp->dot.line = header;
    bp->flags = flags;
    std::memcpy(bp->name, wanted, sizeof wanted);
    insert_in_name_order(bp);
    return bp;
}

namespace {

/// TRUE when the buffer's text may go: it has no changes, or the user says they may be lost.
int may_discard(const Buffer* bp) {
    // Internal and unchanged buffers are discarded without asking.
    if ((bp->flags & BUF_INTERNAL) != 0 || (bp->flags & BUF_CHANGED) == 0) return TRUE;
    return ask_yes_no("Discard changes");
}

/// Frees the buffer's lines. A history the buffer keeps has them as one deletion from the
/// start, which undo can put back.
void free_text(Buffer* bp) {
    Line* header = bp->header;
    // Always removing the first line makes each record a deletion at offset 0: its text first,
    // then its line end. Both must be recorded before `line_free`, while the line's bytes still
    // exist.
    while (header->next() != header) {
        Line* first = header->next();
        if (History* history = bp->history.get()) {
            history->deleted(first, 0, first->text(), first->used);
            history->deleted_line_end(first, 0);
        }
        line_free(first);
    }
    bp->dot = {header, 0};
    bp->mark = {};
}

}  // namespace

int empty_buffer(Buffer* bp) {
    const int answer = may_discard(bp);
    if (answer != TRUE) return answer;
    // The changed flag is cleared only after permission was given, so a refusal leaves the buffer
    // as it was.
    bp->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
    free_text(bp);
    return TRUE;
}

int switch_buffer(Buffer* bp) {
    Window* current = editor.current_window;
    // `leave_buffer` runs before the switch, so the old buffer's window count drops and its dot
    // and mark are saved if this was its last window.
    leave_buffer(current);
    editor.current_buffer = bp;
    if (!bp->active) {
        load_buffer_file(bp->file_name);
        bp->dot = {bp->header->next(), 0};
        bp->active = true;
    }
    current->buffer = bp;
    current->top_line = bp->header;
    current->redraw |= REDRAW_FORCE | REDRAW_HARD | REDRAW_MODE;
    // The buffer's stored dot is only refreshed when its last window leaves. A second window
    // therefore copies the position from a window already showing it.
    if (bp->window_count++ == 0) {
        current->dot = bp->dot;
        current->mark = bp->mark;
        return TRUE;
    }
    for (Window* wp = editor.window_list; wp != nullptr; wp = wp->next) {
        if (wp == current || wp->buffer != bp) continue;
        current->dot = wp->dot;
        current->mark = wp->mark;
        break;
    }
    return TRUE;
}

int remove_buffer(Buffer* bp) {
    if (bp->window_count != 0) {
        write_message("Buffer is being displayed");
        return FALSE;
    }
    const int answer = may_discard(bp);
    if (answer != TRUE) return answer;
    // The buffer goes, and with it what undo could bring back: its text need not be kept.
    remove_journal(bp);
    bp->history.reset();
    free_text(bp);
    free_header_line(bp->header);
    unlink_buffer(bp);
    delete bp;
    return TRUE;
}

void mark_mode_lines_of(const Buffer* bp) {
    for (Window* wp = editor.window_list; wp != nullptr; wp = wp->next) {
        if (wp->buffer == bp) wp->redraw |= REDRAW_MODE;
    }
}

bool any_buffer_changed() {
    for (const Buffer* bp = editor.buffer_list; bp != nullptr; bp = bp->next) {
        if ((bp->flags & BUF_INTERNAL) == 0 && (bp->flags & BUF_CHANGED) != 0) return true;
    }
    return false;
}

int select_buffer(int, int) {
    char name[BUFFER_NAME_SIZE];
    const int status = read_buffer_name("Use buffer: ", name);
    if (status != TRUE) return status;
    Buffer* bp = lookup_buffer(name, true, 0);
    if (bp == nullptr) return FALSE;
    return switch_buffer(bp);
}

int delete_buffer(int, int) {
    char name[BUFFER_NAME_SIZE];
    const int status = read_buffer_name("Kill buffer: ", name);
    if (status != TRUE) return status;
    Buffer* bp = lookup_buffer(name, false, 0);
    // An unknown name is not an error; nothing is deleted.
    if (bp == nullptr) return TRUE;
    return remove_buffer(bp);
}

int name_buffer(int, int) {
    char name[BUFFER_NAME_SIZE];
    // Re-prompts while another buffer holds the name; a cancelled or empty reply ends the command
    // with FALSE.
    do {
        if (read_buffer_name("Change buffer name to: ", name) != TRUE) return FALSE;
    } while (name_taken_by_other(name));
    copy_text(editor.current_buffer->name, BUFFER_NAME_SIZE, name);
    mark_mode_lines_of(editor.current_buffer);
    erase_message();
    return TRUE;
}

int list_buffers(int, int) {
    const int status = build_buffer_list();
    if (status != TRUE) return status;
    Buffer* lb = editor.list_buffer;
    // When no window shows the listing, a pop-up window takes it. `leave_buffer` releases the
    // buffer that window showed before.
    if (lb->window_count == 0) {
        Window* wp = pop_up_window();
        if (wp == nullptr) return FALSE;
        leave_buffer(wp);
        wp->buffer = lb;
        ++lb->window_count;
    }
    // Every window showing the listing goes back to its first line, because the old lines were
    // freed.
    for (Window* wp = editor.window_list; wp != nullptr; wp = wp->next) {
        if (wp->buffer != lb) continue;
        wp->top_line = lb->header->next();
        wp->dot = {lb->header->next(), 0};
        wp->mark = {};
        wp->redraw |= REDRAW_HARD | REDRAW_MODE;
    }
    return TRUE;
}

int mark_buffer_unmodified(int, int) {
    mark_text_saved(editor.current_buffer);
    mark_mode_lines_of(editor.current_buffer);
    return TRUE;
}

int erase_current_buffer(int, int) {
    // Refused in view mode, like other commands that change text.
    if (in_view_mode()) return refuse_in_view();
    Buffer* bp = editor.current_buffer;
    if ((bp->flags & BUF_INTERNAL) != 0) {
        write_message("Cannot erase builtin buffer");
        return FALSE;
    }
    const int status = empty_buffer(bp);
    if (status != TRUE) return status;
    for (Window* wp = editor.window_list; wp != nullptr; wp = wp->next) {
        if (wp->buffer == bp) wp->redraw |= REDRAW_FORCE | REDRAW_HARD | REDRAW_MODE;
    }
    return TRUE;
}

}  // namespace pelmo
