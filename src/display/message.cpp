#include "display/message.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "display/screen.hpp"
#include "display/terminal.hpp"
#include "text/characters.hpp"
#include "text/records.hpp"
#include "text/session_state.hpp"

namespace pelmo {

namespace {

constexpr char DIGITS[] = "0123456789ABCDEF";
/// A newline in a reply echoes as one piece, shown whole or not at all like any character.
constexpr Cell NEWLINE_ECHO[] = {'<', 'N', 'L', '>'};
constexpr int NEWLINE_WIDTH = 4;

struct MessageLine {
    unsigned messages = 0;  // written or erased so far
    // The columns the text on the message line takes, shown or not. Text shows up to the last
    // column but one: the cursor stays after it, where a terminal without automatic wrap can put
    // it. A longer message or reply is cut there on the screen, and a reply is still read whole.
    int col = 0;
};

SessionState<MessageLine> message_line;

/// Whether a character of `width` columns starting at `col` shows: only whole, and only before
/// the last column.
bool fits(int col, int width) {
    return col + width <= term().cols - 1;
}

/// Sends the cells of a character of `width` columns, when it fits.
void send_cells(const Cell* cells, int width) {
    if (fits(message_line->col, width)) {
        for (int k = 0; k < width; ++k) {
            if (cells[k] != WIDE_RIGHT) term().put_cell(cells[k]);
        }
        term_cursor->col += width;
    }
    message_line->col += width;
}

/// Sends an ASCII character, or the bell, which takes no column.
void send(int ch) {
    if (ch == 7) {
        term().put_char(ch);
        return;
    }
    const Cell cell = static_cast<Cell>(ch);
    send_cells(&cell, 1);
}

/// Takes back the last `width` columns written, blanking them where they showed.
void erase_columns(int width) {
    message_line->col -= width;
    if (!fits(message_line->col, width)) return;
    for (int k = 0; k < width; ++k) {
        term().put_char(8);
        term().put_char(' ');
        term().put_char(8);
    }
    term_cursor->col -= width;
}

/// Starts writing the message line at its first column.
void start_message_line() {
    move_cursor(term().rows, 0);
    message_line->col = 0;
}

/// How a character of user text shows on the message line: as on the screen, but a tab, which
/// has no stops there, as '^' and a letter like other control characters.
ShownChar message_char(const unsigned char* text, int used, int offset) {
    // A mark at the start of a text has nothing of it to join, though something stands before.
    ShownChar shown = shown_char(text, used, offset, offset == 0 ? 0 : message_line->col);
    if (shown.form == CharForm::TAB) {
        shown.form = CharForm::CARET;
        shown.width = 2;
    }
    return shown;
}

/// Sends a character of user text. A combining mark joins the character before it, so it goes
/// out only when that one showed.
void send_shown(const ShownChar& shown) {
    if (shown.width == 0) {
        if (message_line->col <= term().cols - 1) term().put_cell(shown.ch.code);
        return;
    }
    Cell cells[MOST_CELLS];
    shown_cells(shown, cells);
    send_cells(cells, shown.width);
}

/// Sends the character of a message's format that starts at `p`; returns its bytes but one. A
/// prompt's text may hold the user's, such as a default pattern, and shows as any user text;
/// the format's own ASCII goes out as it is.
int send_format_char(const char* format, const char* p) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(format);
    const auto offset = static_cast<int>(p - format);
    if (bytes[offset] < 0x80) {
        send(bytes[offset]);
        return 0;
    }
    const int used = offset + static_cast<int>(strnlen(p, 4));
    const ShownChar shown = message_char(bytes, used, offset);
    send_shown(shown);
    return shown.ch.length - 1;
}

/// Echoes the characters of `text` from `from` to `to`, a newline as <NL>.
void echo_chars(const unsigned char* text, int from, int to) {
    for (int i = from; i < to;) {
        if (text[i] == '\n') {
            send_cells(NEWLINE_ECHO, NEWLINE_WIDTH);
            ++i;
            continue;
        }
        const ShownChar shown = message_char(text, to, i);
        send_shown(shown);
        i += shown.ch.length;
    }
}

/// The columns the echo of the character at `offset` takes, when it ends at `end`.
int echo_width(const unsigned char* text, int offset, int end) {
    return text[offset] == '\n' ? NEWLINE_WIDTH : message_char(text, end, offset).width;
}

/// The bytes of a typed character: a character typed whole, or one byte.
int typed_bytes(int ch, unsigned char* out) {
    if ((ch & WHOLE_CHAR) == 0) {
        out[0] = static_cast<unsigned char>(ch);
        return 1;
    }
    return encode_utf8(static_cast<char32_t>(ch & (WHOLE_CHAR - 1)), out);
}

/// Where the character starts that a combining mark at `at` joins: the first one before it that
/// takes columns (a reply of `end` bytes).
int mark_base(const unsigned char* reply, int at, int end) {
    int base = at;
    while (base > 0) {
        base = char_start_before(reply, base);
        if (echo_width(reply, base, end) != 0) break;
    }
    return base;
}

/// Shows again the character that starts at `base` and the marks after it up to `end`: a mark
/// shows within the cell of its character, which is rewritten whole.
void reshow_from(const unsigned char* reply, int base, int end) {
    erase_columns(echo_width(reply, base, end));
    echo_chars(reply, base, end);
}

/// Takes the last character off a reply of `count` bytes and its echo off the message line.
void unecho_last(const unsigned char* reply, int& count) {
    const int end = count;
    count = char_start_before(reply, end);
    const int width = echo_width(reply, count, end);
    if (width != 0) {
        erase_columns(width);
    } else {
        reshow_from(reply, mark_base(reply, count, end), count);
    }
}

/// Adds a typed character to a reply of `count` bytes, whole if it fits within `capacity`, and
/// echoes it.
void add_to_reply(int ch, unsigned char* reply, int& count, int capacity) {
    unsigned char bytes[4];
    const int n = typed_bytes(ch, bytes);
    if (count + n > capacity - 1) return;
    std::copy(bytes, bytes + n, reply + count);
    const int start = count;
    count += n;
    const int first = char_start_before(reply, count);
    if (first < start) {
        // Bytes typed alone, each echoed in a column of its own, make a character with this one.
        erase_columns(start - first);
        echo_chars(reply, first, count);
    } else if (echo_width(reply, start, count) != 0) {
        echo_chars(reply, start, count);
    } else {
        reshow_from(reply, mark_base(reply, start, count), count);
    }
}

void put_message_digits(unsigned long long magnitude, unsigned radix) {
    if (magnitude / radix != 0) put_message_digits(magnitude / radix, radix);
    send(DIGITS[magnitude % radix]);
}

/// Writes a number in any radix: '-' and the magnitude for a negative one.
void put_message_number(long long value, unsigned radix) {
    unsigned long long magnitude = static_cast<unsigned long long>(value);
    if (value < 0) {
        send('-');
        magnitude = 0 - magnitude;
    }
    put_message_digits(magnitude, radix);
}

}  // namespace

int read_keyboard_reply(const char* prompt, char* reply, int capacity, int terminator,
                        int& length) {
    write_message_args(prompt, nullptr, 0);
    auto* text = reinterpret_cast<unsigned char*>(reply);
    int count = 0;
    for (;;) {
        int ch = term().get_char();
        if (ch == SESSION_ENDED) return ABORT;
        if (ch == 13) ch = '\n';
        if (ch == terminator) break;
        if (ch == 7) {
            echo_char(ch);
            return ABORT;
        }
        if (ch == 127 || ch == 8) {
            if (count > 0) unecho_last(text, count);
        } else if (ch == 21) {
            while (count > 0) unecho_last(text, count);
        } else {
            add_to_reply(ch, text, count, capacity);
        }
        term().flush();
    }
    reply[count] = '\0';
    length = count;
    term().put_char(13);
    term_cursor->col = 0;
    message_line->col = 0;
    term().flush();
    return count != 0 ? TRUE : FALSE;
}

void write_message_args(const char* format, const MessageArg* args, int count) {
    ++message_line->messages;
    start_message_line();
    int next = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            p += send_format_char(format, p);
            continue;
        }
        char directive = *++p;
        if (directive == '\0') break;
        const bool takes_argument = directive == 'd' || directive == 'o' || directive == 'x' ||
                                    directive == 'D' || directive == 's';
        if (!takes_argument) {
            send(static_cast<unsigned char>(directive));
            continue;
        }
        if (next >= count) continue;
        const MessageArg& arg = args[next++];
        if (directive == 's') {
            // A file name's control characters, sent raw, would be terminal commands chosen by
            // whoever named the file.
            if (arg.is_text && arg.text != nullptr) echo_text(arg.text);
        } else if (!arg.is_text) {
            put_message_number(arg.number, directive == 'o' ? 8 : directive == 'x' ? 16 : 10);
        }
    }
    term().erase_eol();
    term().flush();
    editor.message_present = true;
}

void erase_message() {
    ++message_line->messages;
    start_message_line();
    term().erase_eol();
    term().flush();
    editor.message_present = false;
}

void show_text_report(TextReport report) {
    switch (report) {
        case TextReport::OUT_OF_MEMORY:
            term().beep();
            write_message("Out of memory");
            break;
        case TextReport::VIEW_REFUSED:
            term().beep();
            write_message("[Key illegal in VIEW mode]");
            break;
        case TextReport::INSERT_PAST_END: write_message("bug: linsert"); break;
        case TextReport::HISTORY_DROPPED:
            term().beep();
            write_message("[Out of memory: undo history dropped]");
            break;
    }
}

void echo_char(int ch) {
    unsigned char bytes[4];
    echo_chars(bytes, 0, typed_bytes(ch, bytes));
}

void unecho_char(int ch) {
    unsigned char bytes[4];
    const int n = typed_bytes(ch, bytes);
    erase_columns(echo_width(bytes, 0, n));
}

void echo_text(const char* text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    echo_chars(bytes, 0, static_cast<int>(std::strlen(text)));
}

unsigned message_serial() {
    return message_line->messages;
}

int ask_yes_no(const char* prompt) {
    const std::string question = std::string(prompt) + " [y/n]? ";
    for (;;) {
        write_message_args(question.c_str(), nullptr, 0);
        int ch = term().get_char();
        if (ch == 7 || ch == SESSION_ENDED) return ABORT;
        if (ch == 'y' || ch == 'Y') return TRUE;
        if (ch == 'n' || ch == 'N') return FALSE;
    }
}

}  // namespace pelmo
