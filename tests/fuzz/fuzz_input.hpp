// What one fuzzing input means: two bytes of settings, the length of the start file in two bytes
// (least significant first), the start file's bytes, then the bytes typed at the terminal, as a
// Linux terminal sends them. Every byte string means something; the seed converter writes the
// same form from a readable description.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelmo::fuzz {

struct FuzzInput {
    int rows = 9;  // rows for windows and mode lines; the message line is one more
    int cols = 31;
    bool startup_file = false;  // the start file's bytes are also the start-up file, pelmo.rc
    bool type_ahead = false;    // every key is typed before the screen has caught up
    bool view = false;          // the start file is named after -v
    bool second_file = false;   // a second file is named, to be read when first shown
    bool utf8 = false;          // text is UTF-8, as in a UTF-8 locale
    std::string file;
    std::string keys;
};

FuzzInput parse_fuzz_input(const std::uint8_t* data, std::size_t size);

/// The bytes that parse to `input`; empty when its size is not one the settings byte can hold.
std::string encode_fuzz_input(const FuzzInput& input);

/// Keeps numbers short in typed keys and in text, so that no numeric argument (ESC digits, ^U
/// digits, a command line's count) asks for more than 99 repetitions and no run of ^U for more
/// than 64. A count of millions is what the editor is told to do, not a fault: it would only
/// spend the fuzzer's time and memory on one input.
class NumberLimiter {
public:
    /// Whether `byte`, coming next, is kept.
    bool keeps(unsigned char byte);

private:
    int digits_ = 0;               // digits in the word so far
    int universal_arguments_ = 0;  // ^U typed in a row
};

}  // namespace pelmo::fuzz
