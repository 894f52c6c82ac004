// The terminal descriptor: the screen's size and the operations through which all output and
// all key input pass. The escape sequences are written here once; a host terminal or a test's
// scripted one supplies the bytes in and out.
#pragma once

#include "display/cells.hpp"

namespace pelmo {

inline constexpr int SESSION_ENDED = -1;
/// In UTF-8 text, what get_char gives for a character typed as a well-formed multi-byte
/// sequence: this flag with its code point. Key codes keep it, so such a key is one character.
inline constexpr int WHOLE_CHAR = 0x0100'0000;

class Terminal {
public:
    int rows = 24;  // rows for windows and mode lines; the message line is row `rows`
    int cols = 80;
    int margin = 8;
    int scroll_size = 64;

    virtual ~Terminal() = default;
    virtual void open() = 0;
    virtual void close() = 0;
    /// Waits for one key byte (0-255); host key sequences arrive as 0 and a scan code. Once the
    /// session has been ended from outside (a hangup, a termination), SESSION_ENDED instead, at
    /// once and at every call after: whoever reads keys gives up, and the editor's loop ends it.
    virtual int get_char() = 0;
    virtual void flush() = 0;
    /// Whether a key is waiting; never waits itself.
    virtual bool type_ahead() = 0;
    /// Whether ^G has been typed among the keys waiting, as a key of its own (not pasted text):
    /// when it has, it is taken, and the keys around it stay for later. Never waits. Long work
    /// asks now and then, so that ^G can stop it.
    virtual bool take_abort_key() { return false; }
    /// When the terminal's size has changed since the last call, takes the new size into `rows`
    /// and `cols` and returns true.
    virtual bool take_resize() { return false; }

    /// Run by get_char when the terminal is resized while it waits for a key; while it is null
    /// the new size waits for the next `take_resize`.
    void (*on_resize)() = nullptr;
    /// While true, get_char delivers pasted text as the extended key 200, the pasted bytes (a
    /// NUL byte doubled) and the extended key 201; otherwise pasted text arrives as typed.
    bool paste_keys = false;

    /// Sends a byte as it is: a control character or part of an escape sequence.
    void put_char(int ch);
    /// Sends what a screen cell shows.
    void put_cell(Cell cell);
    void move(int row, int col);
    void erase_eol();
    void erase_eop();
    void beep();

protected:
    virtual void put_byte(unsigned char byte) = 0;

private:
    void put_decimal(int value);
};

Terminal& term();
void set_terminal(Terminal& terminal);

}  // namespace pelmo
