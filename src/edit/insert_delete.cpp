/*
 * Editing commands that insert, delete, kill, yank and transpose text at the current window's dot,
 * plus buffer mode switching and a position report. Each command takes the usual (f, n) pair and
 * turns n into calls to primitive edits such as insert_newline, insert_text, insert_chars and
 * delete_chars, which do the buffer work. Larger insertions are checked against
 * line_store_can_take or LINE_CAPACITY_MAX before anything goes in, so a refused count leaves the
 * buffer unchanged. Deletions turn character counts into byte counts through bytes_of_chars,
 * because a UTF-8 character may take several bytes. Kills start with kill_protocol, so that
 * consecutive kills gather into one kill buffer.
 */
#include "edit/insert_delete.hpp"

#include <climits>
#include <string>
#include <utility>

#include "command/keys.hpp"
#include "command/main_loop.hpp"
#include "command/prompts.hpp"
#include "display/long_work.hpp"
#include "display/message.hpp"
#include "display/screen.hpp"
#include "display/terminal.hpp"
#include "edit/motion.hpp"
#include "text/bytes.hpp"
#include "text/characters.hpp"
#include "text/kill.hpp"
#include "text/line.hpp"
#include "text/line_arena.hpp"
#include "text/line_index.hpp"
#include "text/records.hpp"

namespace pelmo {

namespace {

// The indentation copied by the C-mode newline is at most this long.
constexpr int INDENT_LIMIT = 255;

Window* current() {
    return editor.current_window;
}

// The dot on the header line stands past the buffer's last line, where there is no text to read.
bool at_end_of_buffer() {
    return current()->dot.line == editor.current_buffer->header;
}

// Room for all n lines is checked first, so a refused count inserts nothing. A stop part way
// through keeps the lines already inserted and returns ABORT.
int repeat_newline(int n) {
    if (!line_store_can_take(n, 0)) return FALSE;
    LongWork work("Inserting", "lines", n);
    for (int done = 0; done < n; ++done) {
        if (!work.go_on(done)) return ABORT;
        const int status = insert_newline();
        if (status != TRUE) return status;
    }
    return TRUE;
}

/// The C-mode newline: the new line starts with the blanks that start this one, and with one
/// more indentation step after a "{".
int indenting_newline() {
    const Line* line = current()->dot.line;
    const int dot = current()->dot.offset;
    // Only a "{" directly before the dot adds a step; a brace elsewhere in the line does not.
    const bool brace = dot > 0 && line->text()[dot - 1] == '{';
    // The blanks are taken up to the dot: a line split inside its indentation keeps the
    // indentation it had, rather than one blank fewer.
    std::string blanks;
    for (int i = 0; i < line->used && i < dot && i < INDENT_LIMIT && is_blank(line->text()[i]);
         ++i) {
        blanks.push_back(static_cast<char>(line->text()[i]));
    }
    // The blanks and the brace are read before the split, while the dot still names the line they
    // come from.
    if (insert_newline() == FALSE) return FALSE;
    insert_text(reinterpret_cast<const unsigned char*>(blanks.data()),
                static_cast<int>(blanks.size()));
    // handle_tab with n 1 adds one indentation step: a tab, or spaces up to the next soft tab
    // stop.
    if (brace) handle_tab(FALSE, 1);
    return TRUE;
}

/// The width of the dot line's leading blanks, wherever the dot stands.
int indentation_width() {
    const Line* line = current()->dot.line;
    int width = 0;
    for (int i = 0; i < line->used && is_blank(line->text()[i]); ++i) {
        width = column_after(width, line->text()[i]);
    }
    return width;
}

// Reads a mode name, folds it to upper case, and sets or clears the bit for the matching
// MODE_NAMES entry in the current window's buffer. An unknown name changes nothing and writes a
// message.
int change_mode(const char* prompt, bool add) {
    char reply[80];
    if (prompt_reply(prompt, reply, sizeof reply) == ABORT) return ABORT;
    for (char* p = reply; *p != '\0'; ++p) {
        *p = static_cast<char>(letter_case(static_cast<unsigned char>(*p), true));
    }
    for (int i = 0; i < MODE_COUNT; ++i) {
        if (std::string(reply) != MODE_NAMES[i]) continue;
        Buffer* bp = current()->buffer;
        // The name at index i owns bit 1 << i: for example, the third name (i = 2) is bit 4.
        const auto bit = static_cast<std::uint8_t>(1 << i);
        bp->modes = add ? bp->modes | bit : bp->modes & static_cast<std::uint8_t>(~bit);
        mark_mode_lines();
        erase_message();
        return TRUE;
    }
    write_message("No such mode!");
    return FALSE;
}

/// The bytes that `n` characters from the dot on take, a line end counting as one. Characters
/// past the buffer's end count one byte each, so that deleting them fails there as before.
int bytes_of_chars(int n) {
    const Line* header = editor.current_buffer->header;
    const Line* line = current()->dot.line;
    int offset = current()->dot.offset;
    long long bytes = 0;
    // The walk stops once bytes reaches INT_MAX; the clamp below keeps the result in range. For
    // example, with "é" (2 bytes) left on the last line and n = 4: the é adds 2, its line end adds
    // 1 and reaches the header, and the 2 characters left add 1 each, giving 5.
    for (; n > 0 && line != header && bytes < INT_MAX; --n) {
        if (offset == line->used) {
            line = line->next();
            offset = 0;
            ++bytes;
            continue;
        }
        const int length = char_at(line->text(), line->used, offset).length;
        offset += length;
        bytes += length;
    }
    bytes += n;
    return bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes);
}

}  // namespace

void kill_protocol() {
    if ((editor.last_flags & CMD_KILL) == 0) kill_clear();
    editor.this_flags |= CMD_KILL;
}

unsigned char letter_case(unsigned char c, bool upper) {
    if (upper && c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c - 'A' + 'a');
    return c;
}

int current_column() {
    const Window* wp = current();
    return display_column(wp->dot.line->text(), wp->dot.offset);
}

int insert_closing_brace(int n, int c) {
    if (in_view_mode()) return refuse_in_view();
    const Window* wp = current();
    const unsigned char* text = wp->dot.line->text();
    // An offset of 0 counts as not only blanks, so a brace at the line start is inserted as it is.
    bool only_blanks = wp->dot.offset > 0;
    for (int i = 0; i < wp->dot.offset && only_blanks; ++i) only_blanks = is_blank(text[i]);
    if (!only_blanks) return insert_chars(n, c);
    // With no soft tab width, the step is 8.
    const int step = editor.soft_tab_width != 0 ? editor.soft_tab_width : 8;
    int target = current_column() - 1;
    target -= target % step;
    while (current_column() > target) delete_previous_character(FALSE, 1);
    return insert_chars(n, c);
}

int insert_typed_char(int n, int c) {
    // A plain byte goes straight to insert_chars; only a character typed whole needs its UTF-8
    // bytes.
    if (!is_whole_char(c)) return insert_chars(n, c);
    if (in_view_mode()) return refuse_in_view();
    unsigned char bytes[4];
    const int length = encode_utf8(whole_char_code(c), bytes);
    // The copies are one insertion, as copies of a byte are; a count the line cannot hold is
    // refused before anything is gathered.
    if (static_cast<long long>(n) * length > LINE_CAPACITY_MAX) {
        report_out_of_memory();
        return FALSE;
    }
    // The same n * length total is checked against the line store, counting no new lines.
    if (!line_store_can_take(0, static_cast<long long>(n) * length)) return FALSE;
    std::string run;
    run.reserve(static_cast<std::size_t>(n) * static_cast<std::size_t>(length));
    for (int i = 0; i < n; ++i) run.append(reinterpret_cast<const char*>(bytes), length);
    return insert_text(reinterpret_cast<const unsigned char*>(run.data()), n * length);
}

int set_fill_column(int, int n) {
    // A count below 3 leaves the fill column as it is and only reports it.
    if (n >= 3) editor.fill_column = n;
    write_message("[Fill column is %d]", editor.fill_column);
    return TRUE;
}

int buffer_position(int, int) {
    const Window* wp = current();
    const Line* header = editor.current_buffer->header;
    // The header's place gives the buffer's totals: lines and bytes before its end.
    const TextPlace end = index_place_of(header, header);
    const TextPlace dot = index_place_of(header, wp->dot.line);
    const long long total = end.bytes;
    long long before = dot.bytes + wp->dot.offset;
    int lines = end.line;
    int index = dot.line;
    // An empty buffer counts as one line, and a dot on the header line is reported on the last
    // line.
    if (lines == 0) lines = 1;
    if (index == lines) --index;
    // The character under the dot counts as passed. For example, with the dot at byte 99 of 200,
    // 100 * 100 / 200 gives 50%. A dot at the end gives 100%, and so does an empty buffer.
    if (total > before) ++before;
    const long long percent = total == 0 ? 100 : before * 100 / total;
    write_message("Line %d of %d   Col. %d   .=%D  (%d%% of %D)", index + 1, lines,
                  current_column() + 1, before, percent, total);
    return TRUE;
}

int transpose_characters(int, int) {
    if (in_view_mode()) return refuse_in_view();
    Line* line = current()->dot.line;
    const unsigned char* text = line->text();
    int first = current()->dot.offset;
    int second = 0;
    // At the end of a line the two characters before the dot change places, so that the last
    // two characters typed can be put right.
    if (first == line->used) {
        // Fewer than two characters before the dot leaves nothing to swap.
        if (first == 0) return FALSE;
        second = char_start_before(text, first);
        if (second == 0) return FALSE;
        first = char_start_before(text, second);
    } else {
        second = first + char_at(text, line->used, first).length;
        // In mid-line, the character at the dot swaps with the one after it, which must lie in the
        // same line; line ends are never swapped.
        if (second >= line->used) return FALSE;
    }
    const int end = second + char_at(text, line->used, second).length;
    // The span holds the second character's bytes and then the first's. The span's total length
    // end - first stays the same, so it is overwritten in place even when the two lengths differ.
    std::string swapped(reinterpret_cast<const char*>(text) + second,
                        static_cast<std::size_t>(end - second));
    swapped.append(reinterpret_cast<const char*>(text) + first,
                   static_cast<std::size_t>(second - first));
    overwrite_text(line, first, reinterpret_cast<const unsigned char*>(swapped.data()),
                   end - first);
    mark_changed(REDRAW_EDIT);
    return TRUE;
}

int quote_character(int, int n) {
    if (in_view_mode()) return refuse_in_view();
    // The key is read before n is checked, so a zero or negative count still consumes it.
    const int c = term().get_char();
    if (c == SESSION_ENDED) return ABORT;
    if (n < 0) return FALSE;
    if (n == 0) return TRUE;
    // A quoted newline splits the line rather than storing a line-feed byte.
    if (c == '\n') return repeat_newline(n);
    return insert_typed_char(n, c);
}

int handle_tab(int, int n) {
    if (n < 0) return FALSE;
    // A count other than 1 sets the soft tab width instead of inserting; a count of 0 brings back
    // hard tabs.
    if (n != 1) {
        editor.soft_tab_width = n;
        return TRUE;
    }
    if (editor.soft_tab_width == 0) return insert_chars(1, '\t');
    // At column 5 with width 4, 4 - 5 % 4 = 3 spaces reach column 8.
    return insert_chars(editor.soft_tab_width - current_column() % editor.soft_tab_width, ' ');
}

int open_line(int f, int n) {
    if (in_view_mode()) return refuse_in_view();
    if (n < 0) return FALSE;
    if (n == 0) return TRUE;
    const int status = repeat_newline(n);
    if (status != TRUE) return status;
    // Stepping back over the n new line ends leaves the dot before the opened lines.
    return backward_character(f, n);
}

int newline(int, int n) {
    if (in_view_mode()) return refuse_in_view();
    if (n < 0) return FALSE;
    // Only a single newline in CMODE indents. On the header line there is no line to copy blanks
    // from, so the plain path runs.
    if (n == 1 && (editor.current_buffer->modes & MODE_CMODE) != 0 && !at_end_of_buffer()) {
        return indenting_newline();
    }
    return repeat_newline(n);
}

int newline_and_indent(int, int n) {
    if (in_view_mode()) return refuse_in_view();
    if (n < 0) return FALSE;
    // Room is checked using the dot line's width for every copy, while each loop pass measures its
    // width again.
    if (!line_store_can_take(n, static_cast<long long>(n) * indentation_width())) return FALSE;
    LongWork work("Inserting", "lines", n);
    for (int done = 0; done < n; ++done) {
        if (!work.go_on(done)) return ABORT;
        const int width = indentation_width();
        if (insert_newline() == FALSE) return FALSE;
        // The width is rebuilt as tabs of 8 and then spaces: width 13 gives one tab and 5 spaces.
        if (width / 8 > 0 && insert_chars(width / 8, '\t') == FALSE) return FALSE;
        if (width % 8 > 0 && insert_chars(width % 8, ' ') == FALSE) return FALSE;
    }
    return TRUE;
}

int delete_blank_lines(int, int) {
    if (in_view_mode()) return refuse_in_view();
    Line* header = editor.current_buffer->header;
    Line* anchor = current()->dot.line;
    while (anchor->used == 0 && anchor->prev() != header) anchor = anchor->prev();
    int count = 0;
    for (Line* lp = anchor->next(); lp != header && lp->used == 0; lp = lp->next()) ++count;
    if (count == 0) return TRUE;
    current()->dot = {anchor->next(), 0};
    // Each empty line is one byte, its line end, so deleting count bytes from the first one
    // removes exactly the run.
    return delete_chars(count, false);
}

int delete_next_character(int f, int n) {
    if (in_view_mode()) return refuse_in_view();
    if (n < 0) return delete_previous_character(f, -n);
    // With an argument, the deleted text goes to the kill buffer.
    if (f) kill_protocol();
    return delete_chars(bytes_of_chars(n), f != FALSE);
}

int delete_previous_character(int f, int n) {
    if (in_view_mode()) return refuse_in_view();
    if (n < 0) return delete_next_character(f, -n);
    if (f) kill_protocol();
    // The dot steps back n characters first; the n characters after it are then deleted forward by
    // their bytes.
    const int status = backward_character(f, n);
    if (status != TRUE) return status;
    return delete_chars(bytes_of_chars(n), f != FALSE);
}

int kill_to_end_of_line(int f, int n) {
    if (in_view_mode()) return refuse_in_view();
    kill_protocol();
    Window* wp = current();
    const Line* line = wp->dot.line;
    long long count = 0;
    // Without an argument, the rest of the line is killed, or only its line end when the dot is
    // already at the end.
    if (!f) {
        count = line->used - wp->dot.offset;
        if (count == 0) count = 1;
    } else if (n == 0) {
        // n 0 kills from the line start to the dot.
        count = wp->dot.offset;
        wp->dot.offset = 0;
    } else if (n > 0) {
        const Line* header = editor.current_buffer->header;
        // A positive n kills the rest of this line and n - 1 more whole lines, each with its line
        // end. For example, with the dot at offset 2 of a 10-byte line and a 5-byte next line, n 2
        // gives 9 + 6 = 15 bytes.
        count = line->used - wp->dot.offset + 1;
        const Line* next = line->next();
        for (int i = 1; i < n; ++i) {
            // Reaching the header fails before anything is deleted.
            if (next == header) return FALSE;
            count += next->used + 1;
            next = next->next();
        }
    } else {
        write_message("neg kill");
        return FALSE;
    }
    return delete_chars(count > INT_MAX ? INT_MAX : static_cast<int>(count), true);
}

/// Whether `n` copies of the kill can be stored at all.
bool copies_fit(int n) {
    long long bytes = 0;
    long long line_breaks = 0;
    // The kill is read byte by byte until kill_char_at returns a negative value past its end.
    for (int c; (c = kill_char_at(static_cast<int>(bytes))) >= 0; ++bytes) {
        if (c == '\n') ++line_breaks;
    }
    // Without a line break every copy goes into the dot line.
    if (line_breaks == 0 && bytes * n > LINE_CAPACITY_MAX - current()->dot.line->used) {
        report_out_of_memory();
        return false;
    }
    return line_store_can_take(line_breaks * n, bytes * n);
}

int yank(int, int n) {
    if (in_view_mode()) return refuse_in_view();
    if (n < 0) return FALSE;
    // An empty kill inserts nothing and succeeds.
    if (kill_char_at(0) < 0) return TRUE;
    if (!copies_fit(n)) return FALSE;
    LongWork work("Yanking", "copies", n);
    std::string run;
    for (int done = 0; done < n; ++done) {
        if (!work.go_on(done)) return ABORT;
        // Each copy goes in as runs between the kill's line breaks: a run through insert_text and
        // a '\n' through insert_newline, so the breaks become real lines.
        for (int i = 0;; ++i) {
            const int c = kill_char_at(i);
            if (c == '\n' || c < 0) {
                if (insert_text(reinterpret_cast<const unsigned char*>(run.data()),
                                static_cast<int>(run.size())) == FALSE) {
                    return FALSE;
                }
                run.clear();
                if (c < 0) break;
                if (insert_newline() == FALSE) return FALSE;
            } else {
                run.push_back(static_cast<char>(c));
            }
        }
    }
    return TRUE;
}

int add_mode(int, int) {
    return change_mode("Mode to add: ", true);
}
int delete_mode(int, int) {
    return change_mode("Mode to delete: ", false);
}

}  // namespace pelmo
