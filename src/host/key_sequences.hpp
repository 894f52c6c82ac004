// Turns the byte stream of a Linux terminal into the key bytes of a PC keyboard: the escape
// sequences of cursor and editing keys become 0 and the key's scan code, Backspace becomes 8 and
// Ctrl-Space becomes the NUL key. No clock in here: the caller says when a wait ran out.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>

namespace pelmo {

/// How long to wait after ESC, and between the bytes of a sequence, before taking what came as
/// typed keys. Terminals send a key's sequence in one burst, so this only has to outlast a slow
/// line; a person typing ESC and then another key takes longer. It is kept short because a lone
/// ESC waits this long: a search pattern ends with ESC, and on a big file the wait is most of
/// what a search takes.
inline constexpr int SEQUENCE_WAIT_MS = 25;
/// The longest wait PELMO_ESCDELAY may set. Beyond it a lone ESC would seem not to arrive.
inline constexpr int SEQUENCE_WAIT_MAX_MS = 1000;

/// The wait that a setting of PELMO_ESCDELAY asks for: a whole number of milliseconds from 1 to
/// SEQUENCE_WAIT_MAX_MS, in digits alone. Nothing for any other text.
std::optional<int> sequence_wait_setting(const char* setting);

/// How long a paste may go without a byte before it is taken as ended. An opening bracket typed
/// by hand, or a paste whose end the terminal lost, would otherwise turn every key after it into
/// text; a terminal sends a paste in bursts far closer together than this.
inline constexpr int PASTE_WAIT_MS = 1000;

/// Pasted text comes as the scan code PASTE_BEGIN, the pasted bytes as they are (a NUL byte as
/// 0 and 0), and the scan code PASTE_END; no key of the PC sends these scan codes.
inline constexpr unsigned char PASTE_BEGIN = 200;
inline constexpr unsigned char PASTE_END = 201;

class KeySequenceDecoder {
public:
    /// Whether pasted text is delivered between PASTE_BEGIN and PASTE_END; otherwise the paste
    /// brackets are dropped and the pasted bytes are decoded as typed keys (a paste into a
    /// prompt types the text there).
    bool paste_brackets = false;

    /// Takes the next byte from the terminal. True when it completed a control sequence that is
    /// no key of ours: that sequence is dropped and the caller beeps.
    bool feed(unsigned char byte);
    /// No byte came within the wait: the sequence begun is delivered as typed.
    void wait_ended();
    /// A sequence is begun; its next byte is worth waiting for.
    bool in_sequence() const { return state_ != State::PLAIN; }
    /// Between the brackets of a paste; its next byte is worth waiting for, a longer while.
    bool in_paste() const { return pasting_; }
    /// No byte came within the paste's wait: the paste ends with what came.
    void paste_wait_ended();

    bool has_key_byte() const { return !keys_.empty(); }
    /// The oldest decoded key byte; has_key_byte() must be true.
    unsigned char take_key_byte();
    /// Takes the oldest decoded `byte` that is a typed key of its own: not pasted text, not the
    /// scan code of an extended key. False when there is none; the other key bytes stay.
    bool take_typed_byte(unsigned char byte);

    // Longer than any key's sequence; a longer run is no key and goes out as typed.
    static constexpr std::size_t MAX_SEQUENCE = 16;

private:
    enum class State { PLAIN, ESCAPE, CSI_PARAMETERS, CSI_INTERMEDIATES, SS3, CONSOLE_FUNCTION };
    enum class Step { CONTINUE, COMPLETE, BREAK };

    void feed_plain(unsigned char byte);
    /// A byte between the terminal's paste brackets.
    void feed_pasted(unsigned char byte);
    /// The bytes that looked like the beginning of the closing bracket were pasted text.
    void release_held_closing();
    void end_paste();
    /// What `byte` does to the sequence begun; moves to the next state on CONTINUE.
    Step advance(unsigned char byte);
    /// Ends the complete sequence: false when it is no key and was dropped.
    bool translate_sequence();
    void deliver_as_typed();

    State state_ = State::PLAIN;
    unsigned char sequence_[MAX_SEQUENCE] = {};
    std::size_t length_ = 0;
    std::deque<unsigned char> keys_;
    bool pasting_ = false;
    // The bytes that may begin the closing bracket of a paste.
    std::size_t paste_end_matched_ = 0;
};

}  // namespace pelmo
