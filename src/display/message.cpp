#include "display/message.hpp"

#include <string>

#include "display/screen.hpp"
#include "display/terminal.hpp"
#include "text/records.hpp"
#include "text/session_state.hpp"

namespace pelmo {

namespace {

constexpr char DIGITS[] = "0123456789ABCDEF";

struct MessageLine {
    unsigned messages = 0;  // written or erased so far
    // The columns the text on the message line takes, shown or not. Text shows up to the last
    // column but one: the cursor stays after it, where a terminal without automatic wrap can put
    // it. A longer message or reply is cut there on the screen, and a reply is still read whole.
    int col = 0;
};

SessionState<MessageLine> message_line;

bool is_shown(int col) {
    return col < term().cols - 1;
}

/// Sends a character that takes one column, or the bell, which takes none.
void send(int ch) {
    if (ch == 7) {
        term().put_char(ch);
        return;
    }
    if (is_shown(message_line->col)) {
        term().put_char(ch);
        ++term_cursor->col;
    }
    ++message_line->col;
}

void send_backspace() {
    --message_line->col;
    if (is_shown(message_line->col)) {
        term().put_char(8);
        --term_cursor->col;
    }
}

/// Starts writing the message line at its first column.
void start_message_line() {
    move_cursor(term().rows, 0);
    message_line->col = 0;
}

void put_message_text(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) send(static_cast<unsigned char>(*p));
}

/// Sends a character of user text, a control character as '^' and a letter.
void send_shown(int ch) {
    if (ch < 32 || ch == 127) {
        send('^');
        send(ch ^ 64);
    } else {
        send(ch);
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

void erase_column() {
    send_backspace();
    send(' ');
    send_backspace();
}

}  // namespace

int read_keyboard_reply(const char* prompt, char* reply, int capacity, int terminator,
                        int& length) {
    write_message_args(prompt, nullptr, 0);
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
            if (count > 0) unecho_char(static_cast<unsigned char>(reply[--count]));
        } else if (ch == 21) {
            while (count > 0) unecho_char(static_cast<unsigned char>(reply[--count]));
        } else if (count < capacity - 1) {
            reply[count++] = static_cast<char>(ch);
            echo_char(ch);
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
            send(static_cast<unsigned char>(*p));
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
    if (ch == '\n') {
        put_message_text("<NL>");
    } else {
        send_shown(ch);
    }
}

void unecho_char(int ch) {
    if (ch == '\n') {
        erase_column();
        erase_column();
        send_backspace();
        send_backspace();
        send(' ');
        send(' ');
        send_backspace();
        send_backspace();
    } else if (ch < 32) {
        erase_column();
        erase_column();
    } else {
        erase_column();
    }
}

void echo_text(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) send_shown(static_cast<unsigned char>(*p));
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
