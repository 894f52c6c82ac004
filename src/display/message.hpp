// The message line below the last mode line: the formatted message writer and the questions and
// prompts asked there. It is written straight to the terminal, outside the screen images.
#pragma once

#include "text/text_report.hpp"

namespace pelmo {

/// One argument of a message format: a number for %d %o %x %D, a text for %s.
struct MessageArg {
    bool is_text = false;
    long long number = 0;
    const char* text = nullptr;

    MessageArg() = default;
    MessageArg(int value) : number(value) {}        // NOLINT: formats take plain values
    MessageArg(long value) : number(value) {}       // NOLINT
    MessageArg(long long value) : number(value) {}  // NOLINT
    MessageArg(const char* value) : is_text(true), text(value) {}  // NOLINT
};

void write_message_args(const char* format, const MessageArg* args, int count);

/// Writes a message: %d, %o, %x (upper case) and %D write numbers, %s a text, '%' before any
/// other character writes that character. A directive without an argument writes nothing.
template <class... Args>
void write_message(const char* format, Args... args) {
    const MessageArg list[] = {MessageArg(args)..., MessageArg()};
    write_message_args(format, list, static_cast<int>(sizeof...(Args)));
}

void erase_message();

/// Says what the text layer reports, on the message line.
void show_text_report(TextReport report);

/// Grows with every message written or erased: whoever wrote one can tell whether it still
/// stands.
unsigned message_serial();

// The prompts echo what is typed at the cursor on the message line, after the prompt.

/// Echoes a typed character, a byte or a character typed whole (WHOLE_CHAR and its code): a
/// newline as <NL>, another control character as '^' and a letter.
void echo_char(int ch);

/// Erases the echo of `ch`, the character echoed last.
void unecho_char(int ch);

/// Echoes a text, such as a key name; its control characters are shown as '^' and a letter,
/// never sent to the terminal as commands.
void echo_text(const char* text);

/// Asks the prompt with " [y/n]? " at the keyboard: TRUE for y, FALSE for n, ABORT for ^G.
int ask_yes_no(const char* prompt);

/// Asks the prompt and reads a reply ended by `terminator` at the keyboard, echoed after the
/// prompt, into `reply` (at most `capacity` - 1 characters kept) and its length into `length`:
/// TRUE when not empty, FALSE when empty, ABORT for ^G (echoed) or when the session has ended.
int read_keyboard_reply(const char* prompt, char* reply, int capacity, int terminator, int& length);

}  // namespace pelmo
