// The terminal of a Linux session: the tty on standard input and output in raw mode, with output
// gathered into few writes and the host's key sequences turned into PC keys. The tty gets its
// settings back however the process ends, as far as the process can notice.
#pragma once

#include <cstddef>
#include <string>

#include "display/terminal.hpp"
#include "host/key_sequences.hpp"

namespace pelmo {

/// The least terminal the editor works on: one window of two text rows with its mode line
/// and the message line, and room for a short prompt.
inline constexpr int MIN_SCREEN_ROWS = 4;
inline constexpr int MIN_SCREEN_COLS = 20;

/// The tty's height and width; false when it does not tell (no answer, or 0 x 0).
bool tty_size(int& height, int& width);

class TtyTerminal : public Terminal {
public:
    TtyTerminal();

    /// Takes the tty's size as the screen's: every row but the message line for the windows.
    /// A tty that does not tell its size keeps the size the terminal has; one that shrinks
    /// below the least size while the editor runs is served at the least size, cut off.
    void take_size();

    void open() override;
    void close() override;
    void flush() override;
    bool take_abort_key() override;
    bool take_resize() override;

protected:
    void put_byte(unsigned char byte) override { output_.push_back(static_cast<char>(byte)); }
    int read_byte() override;
    bool byte_waiting() override;
    bool byte_follows() override;
    bool byte_within(int timeout_ms) override;
    bool session_ended() override;

private:
    /// Writes the output buffer to the tty and empties it.
    void write_output();
    /// Waits until the tty has input, running `on_resize` when the size changes meanwhile and
    /// ending the editor, its changes saved, when a hangup signal comes; the input that came, if
    /// any, is in the input buffer.
    void wait_for_key();
    /// Decodes bytes already read until a key byte is ready; false when they run out first.
    bool decode_buffered();
    /// Reads and decodes every byte the tty has, without waiting.
    void decode_waiting();
    /// Reads what the tty has, waiting at most `timeout_ms` (-1: until a byte comes); false when
    /// nothing came in that time.
    bool read_input(int timeout_ms);

    // How long a begun key sequence waits for its next byte.
    const int sequence_wait_ms_;
    bool is_open_ = false;
    std::string output_;
    unsigned char input_[4096] = {};
    std::size_t input_start_ = 0;
    std::size_t input_end_ = 0;
    KeySequenceDecoder decoder_;
};

}  // namespace pelmo
