// The terminal the fuzzed editor runs on: the input's key bytes go through the same key
// sequence decoder as a Linux terminal's, and the output is applied to a TestScreen of the
// terminal's size. Before every wait for a key it checks the editor's invariants and the screen
// (those that walk every line less often once the buffers are big), and aborts the process on the
// first one broken, so that the fuzzer keeps the input. When the keys run out it checks
// everything and throws KeysEnded to give control back to the harness.
//
// The bytes ESC [ 8 ; ROWS ; COLS t in the input are no keys: there the terminal is resized, as
// when the user drags its window (sizes are kept within the least the editor runs on and
// 25 x 80). A wait for a key follows the new size at once, as the Linux terminal does; anything
// else finds it at the next take_resize.
#pragma once

#include <cstddef>
#include <string>

#include "display/terminal.hpp"
#include "fuzz_input.hpp"
#include "host/key_sequences.hpp"
#include "support/invariants.hpp"
#include "support/test_screen.hpp"

namespace pelmo::fuzz {

class FuzzTerminal : public Terminal {
public:
    struct KeysEnded {};

    /// `type_ahead`: the next key is always waiting, so the screen update gives way to it.
    FuzzTerminal(std::string keys, bool type_ahead);

    void open() override {}
    void close() override {}
    void flush() override {}
    bool take_resize() override;

protected:
    void put_byte(unsigned char byte) override;
    int read_byte() override;
    bool byte_waiting() override;
    /// The bytes of a character are typed together: they follow while the input has any.
    bool byte_follows() override { return decode_key(); }

private:
    /// Checks before a wait for a key; `last`: the keys have run out, every check runs.
    void check_before_wait(bool last);
    /// Decodes input until a key byte is ready; false when the input has run out first.
    bool decode_key();
    /// Takes a resize at the read position, if one stands there.
    bool take_resize_bytes();
    /// Takes the next resize or feeds the next byte to the decoder; false at the input's end.
    bool feed_next();

    std::string keys_;
    std::size_t position_ = 0;
    bool keys_waiting_;
    KeySequenceDecoder decoder_;
    NumberLimiter limiter_;
    test::TestScreen screen_;
    test::BufferOrder buffer_order_;
    std::size_t keys_since_records_checked_ = 0;
    int new_rows_ = 0;  // 0: no resize waiting
    int new_cols_ = 0;
};

/// Writes what went wrong and aborts, which the fuzzer takes as a finding.
[[noreturn]] void report_finding(const std::string& what);

}  // namespace pelmo::fuzz
