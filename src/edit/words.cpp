#include "edit/words.hpp"

#include <cstdlib>

#include "command/main_loop.hpp"
#include "display/long_work.hpp"
#include "edit/insert_delete.hpp"
#include "edit/motion.hpp"
#include "text/bytes.hpp"
#include "text/characters.hpp"
#include "text/line.hpp"
#include "text/records.hpp"

namespace pelmo {

namespace {

Window* current() {
    return editor.current_window;
}
Line* header() {
    return editor.current_buffer->header;
}

// One-character steps; they fail, without moving, only at the ends of the buffer.
bool step_back() {
    return backward_character(FALSE, 1) == TRUE;
}
bool step_forward() {
    return forward_character(FALSE, 1) == TRUE;
}

/// A step forward or back that adds the bytes it passed over, a line end counting one, to
/// `count`: the word deletions delete bytes, and a character may take several.
bool step_counting(bool forward, int& count) {
    const Position before = current()->dot;
    if (!(forward ? step_forward() : step_back())) return false;
    const Position& after = current()->dot;
    count += after.line != before.line ? 1 : std::abs(after.offset - before.offset);
    return true;
}

/// A line that separates paragraphs: empty, or starting with a blank.
bool is_boundary(const Line* line) {
    return line->used == 0 || is_blank(line->text()[0]);
}

bool is_first_line(const Line* line) {
    return line->prev() == header();
}

void skip_back_to_word() {
    while (!at_word_character() && step_back()) {
    }
}

/// Steps forward to the next word character; false when the end of the buffer came first.
bool skip_forward_to_word() {
    while (!at_word_character()) {
        if (!step_forward()) return false;
    }
    return true;
}

/// A character in upper or lower case, written into `out` (4 bytes at most): its length, or 0
/// when it has no other form in that case. ASCII letters keep their own rule; a byte that is
/// no character of UTF-8 text has no case.
int case_form(const Utf8Char& ch, bool upper, unsigned char* out) {
    if (ch.code < 0x80) {
        out[0] = letter_case(static_cast<unsigned char>(ch.code), upper);
        return out[0] != ch.code ? 1 : 0;
    }
    if (!ch.valid) return 0;
    const char32_t code = upper ? upper_case(ch.code) : lower_case(ch.code);
    return code != ch.code ? encode_utf8(code, out) : 0;
}

enum class CaseChange { UPPER, LOWER, CAPITALIZE };

int change_word_case(int n, CaseChange change) {
    if (in_view_mode()) return refuse_in_view();
    if (n < 0) return FALSE;
    for (; n > 0; --n) {
        while (!at_word_character()) {
            if (!step_forward()) return FALSE;
        }
        // The dot is inside a line, so the step past each character never fails.
        for (bool first = true; at_word_character(); first = false) {
            const bool upper =
                change == CaseChange::UPPER || (change == CaseChange::CAPITALIZE && first);
            if (convert_case_at_dot(upper) != TRUE) return FALSE;
        }
    }
    return TRUE;
}

/// The blanks, or with `blank` false the other bytes, from `offset` on in `line`.
int run_length(const Line* line, int offset, bool blank) {
    int count = 0;
    while (offset + count < line->used && is_blank(line->text()[offset + count]) == blank) ++count;
    return count;
}

/// The columns the fill counts for the `size` bytes from `offset` on in `line`, which start a
/// line of the fill or not (`line_start`): one for each ASCII byte (the fill's own rule) and byte
/// of byte text, and a character's screen width for the rest of UTF-8 text; a mark of no width
/// shows as its code where nothing stands before it.
int fill_width(const Line* line, int offset, int size, bool line_start) {
    if (!utf8_text()) return size;
    int width = 0;
    for (const int end = offset + size; offset < end;) {
        if (line->text()[offset] < 0x80) {
            ++offset;
            ++width;
            continue;
        }
        const int col = line_start && width == 0 ? 0 : 1;
        const ShownChar shown = shown_char(line->text(), line->used, offset, col);
        offset += shown.ch.length;
        width += shown.width;
    }
    return width;
}

/// Puts one blank at the dot in place of the `blanks` there, which the fill's room allows.
void single_blank(int blanks) {
    delete_chars(blanks, false);
    insert_chars(1, ' ');
}

/// Turns the line end at the dot into a blank. False, with the line end kept, when memory runs
/// out: it still parts the words on either side.
bool blank_for_line_end() {
    if (insert_chars(1, ' ') != TRUE) return false;
    if (delete_chars(1, false) == TRUE) return true;
    --current()->dot.offset;
    delete_chars(1, false);
    return false;
}

/// Puts a line end at the dot, or, when memory runs out, the blank that stood there before.
void line_end_or_blank(long long& line_length) {
    if (insert_newline() == TRUE) {
        line_length = 0;
    } else {
        insert_chars(1, ' ');
        ++line_length;
    }
}

enum class Parting { NEXT_WORD, PARAGRAPH_END, OUT_OF_MEMORY };

/// Makes what parts the word before the dot from the next one a single blank when the next word
/// fits on the line being built (`line_length` long so far), else a line end; the dot goes to
/// the end of the next word.
Parting part_words(long long& line_length, const Line* end) {
    Window* wp = current();
    Line* line = wp->dot.line;
    const int blanks = run_length(line, wp->dot.offset, true);
    const bool at_line_end = wp->dot.offset + blanks == line->used;
    if (at_line_end && line->next() == end) {
        delete_chars(blanks, false);
        return Parting::PARAGRAPH_END;
    }
    // Paragraph lines start with a word: a line starting with a blank would end the paragraph.
    const Line* word_line = at_line_end ? line->next() : line;
    const int word_offset = at_line_end ? 0 : wp->dot.offset + blanks;
    const int size = run_length(word_line, word_offset, false);
    const int width = fill_width(word_line, word_offset, size, false);
    const bool fits = line_length + 1 + width <= editor.fill_column;
    // Measured before the edits, which may move the word to another line.
    const int columns = fits ? width : fill_width(word_line, word_offset, size, true);
    if (at_line_end) {
        delete_chars(blanks, false);
        if (!fits) {
            wp->dot = {line->next(), 0};
            line_length = 0;
        } else if (blank_for_line_end()) {
            ++line_length;
        } else {
            return Parting::OUT_OF_MEMORY;
        }
    } else if (!fits) {
        delete_chars(blanks, false);
        line_end_or_blank(line_length);
    } else {
        if (blanks == 1 && line->text()[wp->dot.offset] == ' ') {
            ++wp->dot.offset;
        } else {
            single_blank(blanks);
        }
        ++line_length;
    }
    line_length += columns;
    wp->dot.offset += size;
    return Parting::NEXT_WORD;
}

// The fill edits a paragraph in place, and an edit inside a line moves the rest of that line:
// on one long line, every word filled would move all the text after it. So lines longer than
// two of these pieces are first cut, before words and from their ends back, into pieces of
// about this many bytes; each cut and each edit after it then moves a piece at most.
constexpr int FILL_PIECE = 256;

/// The last offset after `from` and at or before `limit` in `line` where a word follows a
/// blank; `from` when there is none.
int word_start_before(const Line* line, int from, int limit) {
    const unsigned char* text = line->text();
    for (int at = limit; at > from; --at) {
        if (!is_blank(text[at]) && is_blank(text[at - 1])) return at;
    }
    return from;
}

/// Cuts `line` after `from` into pieces of about FILL_PIECE bytes, each but the last starting
/// with a word. Gives the piece that starts where the line did; nullptr when memory ran out.
Line* cut_into_pieces(Line* line, int from) {
    Window* wp = current();
    for (int at = line->used; at - from > 2 * FILL_PIECE;) {
        const int cut = word_start_before(line, from, at - FILL_PIECE);
        if (cut == from) break;  // one word fills the rest
        wp->dot = {line, cut};
        if (insert_newline() != TRUE) return nullptr;
        // The dot starts the piece cut off; the line before it holds what is left to cut.
        line = wp->dot.line->prev();
        at = cut;
    }
    return line;
}

/// Cuts the long lines of the paragraph from the dot to the line `end` into pieces; the dot
/// stays at the same character. False when memory ran out: what was cut stays cut, only line
/// ends added after blanks, which the fill treats as the blanks they follow.
bool cut_long_lines(const Line* end) {
    Window* wp = current();
    const Position start = wp->dot;
    Line* first = cut_into_pieces(start.line, start.offset);
    if (first == nullptr) return false;
    for (Line* line = first->next(); line != end;) {
        Line* const next = line->next();
        if (line->used > 2 * FILL_PIECE) {
            // The pieces come before `next`, whichever line object keeps which.
            if (cut_into_pieces(line, 0) == nullptr) return false;
        }
        line = next;
    }
    wp->dot = {first, start.offset};
    return true;
}

}  // namespace

bool at_word_character() {
    const Position& dot = current()->dot;
    const Line* line = dot.line;
    return dot.offset < line->used && is_word_char(char_at(line->text(), line->used, dot.offset));
}

int convert_case_at_dot(bool upper) {
    Window* wp = current();
    Line* line = wp->dot.line;
    const int offset = wp->dot.offset;
    const Utf8Char ch = char_at(line->text(), line->used, offset);
    unsigned char form[4];
    const int length = case_form(ch, upper, form);
    if (length == 0) {
        wp->dot.offset += ch.length;
        return TRUE;
    }
    mark_changed(REDRAW_HARD);
    if (length == ch.length) {
        overwrite_text(line, offset, form, length);
        wp->dot.offset += length;
        return TRUE;
    }
    // The new form goes in before the old one leaves, so that running out of memory loses
    // nothing; the primitive edits keep the history, the marks and the other dots right.
    if (insert_text(form, length) != TRUE) return FALSE;
    return delete_chars(ch.length, false);
}

int wrap_line() {
    Window* wp = current();
    Line* const start_line = wp->dot.line;
    const int start_offset = wp->dot.offset;
    // When there is no word to move, the typed space still belongs where it was typed.
    const auto give_up = [&] {
        wp->dot = {start_line, start_offset};
        return FALSE;
    };
    do {
        if (!step_back()) return give_up();
    } while (!at_word_character());
    if (previous_word(FALSE, 1) != TRUE) return give_up();
    // A word that starts its line is where a wrap would put it; taking its line end away and
    // back could lose that line end when memory runs out.
    if (wp->dot.offset == 0) {
        wp->dot.offset = wp->dot.line->used;
        return TRUE;
    }
    const unsigned char blank = wp->dot.line->text()[wp->dot.offset - 1];
    if (delete_previous_character(FALSE, 1) != TRUE) return FALSE;
    if (newline(FALSE, 1) != TRUE) {
        // Out of memory: the blank goes back into the room it left.
        insert_chars(1, blank);
        return give_up();
    }
    while (at_word_character()) {
        if (!step_forward()) return FALSE;
    }
    wp->dot.offset = wp->dot.line->used;
    return TRUE;
}

int previous_word(int f, int n) {
    if (n < 0) return next_word(f, -n);
    if (!step_back()) return FALSE;
    for (; n > 0; --n) {
        while (!at_word_character()) {
            if (!step_back()) return FALSE;
        }
        while (at_word_character()) {
            if (!step_back()) return FALSE;
        }
    }
    return forward_character(FALSE, 1);
}

int next_word(int f, int n) {
    if (n < 0) return previous_word(f, -n);
    for (; n > 0; --n) {
        while (at_word_character()) {
            if (!step_forward()) return FALSE;
        }
        while (!at_word_character()) {
            if (!step_forward()) return FALSE;
        }
    }
    return TRUE;
}

int case_word_upper(int, int n) {
    return change_word_case(n, CaseChange::UPPER);
}
int case_word_lower(int, int n) {
    return change_word_case(n, CaseChange::LOWER);
}
int case_word_capitalize(int, int n) {
    return change_word_case(n, CaseChange::CAPITALIZE);
}

int delete_next_word(int, int n) {
    if (in_view_mode()) return refuse_in_view();
    if (n < 0) return FALSE;
    Window* wp = current();
    Line* const line = wp->dot.line;
    const int offset = wp->dot.offset;
    int count = 0;
    for (; n > 0; --n) {
        while (at_word_character()) {
            if (!step_counting(true, count)) return FALSE;
        }
        while (!at_word_character()) {
            if (!step_counting(true, count)) return FALSE;
        }
    }
    wp->dot = {line, offset};
    return delete_chars(count, true);
}

int delete_previous_word(int, int n) {
    if (in_view_mode()) return refuse_in_view();
    if (n < 0) return FALSE;
    // Counted as the bytes stepped back over less those stepped forward over again.
    int count = 0;
    if (!step_counting(false, count)) return FALSE;
    for (; n > 0; --n) {
        while (!at_word_character()) {
            if (!step_counting(false, count)) return FALSE;
        }
        while (at_word_character()) {
            if (!step_counting(false, count)) return FALSE;
        }
    }
    int forward = 0;
    if (!step_counting(true, forward)) return FALSE;
    return delete_chars(count - forward, true);
}

int previous_paragraph(int f, int n) {
    if (n < 0) return next_paragraph(f, -n);
    Window* wp = current();
    for (; n > 0; --n) {
        if (step_back()) skip_back_to_word();
        wp->dot.offset = 0;
        while (!is_first_line(wp->dot.line) && !is_boundary(wp->dot.line)) {
            wp->dot.line = wp->dot.line->prev();
        }
        // A paragraph that starts the buffer starts at its first word character, even when
        // that is the line's first byte.
        if (!at_word_character() && step_forward()) skip_forward_to_word();
    }
    wp->redraw |= REDRAW_MOVE;
    return TRUE;
}

int next_paragraph(int f, int n) {
    if (n < 0) return previous_paragraph(f, -n);
    Window* wp = current();
    for (; n > 0; --n) {
        const bool found = step_forward() && skip_forward_to_word();
        wp->dot.offset = 0;
        if (found) wp->dot.line = wp->dot.line->next();
        while (wp->dot.line != header() && !is_boundary(wp->dot.line)) {
            wp->dot.line = wp->dot.line->next();
        }
        if (step_back()) skip_back_to_word();
        wp->dot.offset = wp->dot.line->used;
    }
    wp->redraw |= REDRAW_MOVE;
    return TRUE;
}

int fill_paragraph(int, int) {
    if (in_view_mode()) return refuse_in_view();
    Window* wp = current();
    next_paragraph(FALSE, 1);
    const Line* end = wp->dot.line->next();
    // A paragraph that ends the buffer has no line end after it to take away and put back.
    const bool ends_buffer = end == header();
    previous_paragraph(FALSE, 1);
    // Without a word there is no paragraph to fill.
    if (!at_word_character()) return TRUE;
    if (!cut_long_lines(end)) return FALSE;

    // The words stay where they are and only what parts them changes, so the fill needs memory
    // only for a new line end or a joined line, and running out of it loses nothing.
    mark_changed(REDRAW_HARD);
    // The length of the line being built.
    const Line* first = wp->dot.line;
    long long line_length = fill_width(first, 0, wp->dot.offset, true);
    if (line_length != 0 && first->text()[0] == '\t') line_length = 8;
    const int size = run_length(first, wp->dot.offset, false);
    int width = fill_width(first, wp->dot.offset, size, line_length == 0);
    // A first word that does not fit after what stands before it starts a line of its own.
    if (line_length + 1 + width > editor.fill_column && wp->dot.offset > 0 &&
        insert_newline() == TRUE) {
        line_length = 0;
        width = fill_width(wp->dot.line, 0, size, true);
    }
    line_length += width;
    wp->dot.offset += size;
    // Stopped by ^G, the paragraph is filled up to the dot: only blanks and line ends changed.
    LongWork work("Filling", "words", 0);
    Parting parting = Parting::NEXT_WORD;
    for (long long words = 0; parting == Parting::NEXT_WORD; ++words) {
        if (!work.go_on(words)) return ABORT;
        parting = part_words(line_length, end);
    }
    if (parting == Parting::OUT_OF_MEMORY) return FALSE;
    // The paragraph keeps its own line end; the dot goes past it, as after any fill.
    if (!ends_buffer) {
        wp->dot = {wp->dot.line->next(), 0};
    }
    return TRUE;
}

}  // namespace pelmo
