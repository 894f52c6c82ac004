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
    /// Waits for one key byte (0-255); host key sequences arrive as 0 and a scan code, which is
    /// always a byte. In UTF-8 text a character typed as a well-formed sequence of several
    /// bytes arrives as one value, WHOLE_CHAR | its code point; a byte that begins no such
    /// sequence arrives alone, and the bytes read after it come at the next calls, in order.
    /// Once the session has been ended from outside (a hangup, a termination), SESSION_ENDED
    /// instead, at once and at every call after: whoever reads keys gives up, and the editor's
    /// loop ends it.
    int get_char() {
        // Most keys, and all of a long paste of ASCII text, need neither a held byte nor the
        // rules for NUL and lead bytes.
        if (held_count_ == 0 && !after_zero_) {
            const int c = read_byte();
            if (c > 0 && c < 0x80) return c;
            return after_byte(c);
        }
        return after_byte(next_byte());
    }
    virtual void flush() = 0;
    /// Whether a key is waiting; never waits itself.
    bool type_ahead() { return held_count_ > 0 || byte_waiting(); }
    /// Whether a key comes within `timeout_ms` milliseconds, waiting no longer than that (a
    /// signal for the editor may end the wait early, as a key). A terminal whose keys are all
    /// there from the start, as a test's, has nothing to wait for.
    bool key_within(int timeout_ms) { return held_count_ > 0 || byte_within(timeout_ms); }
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
    /// Waits for the next byte from the keyboard, or gives SESSION_ENDED as get_char does.
    virtual int read_byte() = 0;
    /// Whether a byte is waiting; never waits itself.
    virtual bool byte_waiting() = 0;
    /// Whether a byte comes within `timeout_ms` milliseconds, as key_within.
    virtual bool byte_within(int timeout_ms) {
        static_cast<void>(timeout_ms);
        return byte_waiting();
    }
    /// Whether another byte of a character begun comes: a terminal sends a character's bytes
    /// together, so this waits at most a moment.
    virtual bool byte_follows() { return byte_waiting(); }
    /// Whether the session has been ended from outside, so that bytes read before it are not
    /// delivered after it.
    virtual bool session_ended() { return false; }

private:
    void put_decimal(int value);
    /// The next byte: one read after a lead byte and held, else a new one.
    int next_byte();
    /// What get_char gives for the byte `c` it has taken.
    int after_byte(int c);
    /// The character that the bytes after `lead` complete, or `lead` alone when they make no
    /// well-formed sequence, the bytes read after it held for the next calls.
    int whole_char(unsigned char lead);

    // Bytes read after a lead byte that did not complete its character: at most the three a
    // character can have after its first.
    int held_[3] = {};
    int held_count_ = 0;
    // The byte after the 0 of an extended key is its scan code, never the start of a character.
    bool after_zero_ = false;
};

Terminal& term();
void set_terminal(Terminal& terminal);

}  // namespace pelmo
