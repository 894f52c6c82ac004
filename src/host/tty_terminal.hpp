// The terminal of a Linux session: the tty on standard input and output in raw mode, with output
// gathered into few writes and the host's key sequences turned into PC keys. The tty gets its
// settings back however the process ends, as far as the process can notice.
#pragma once

#include <cstddef>
#include <string>

#include "display/terminal.hpp"
#include "host/key_sequences.hpp"

namespace pelmo {

class TtyTerminal : public Terminal {
public:
    TtyTerminal();

    void open() override;
    void close() override;
    int get_char() override;
    void flush() override;
    bool type_ahead() override;

protected:
    void put_byte(unsigned char byte) override { output_.push_back(static_cast<char>(byte)); }

private:
    /// Decodes bytes already read until a key byte is ready; false when they run out first.
    bool decode_buffered();
    /// Reads what the tty has, waiting at most `timeout_ms` (-1: until a byte comes); false when
    /// nothing came in that time.
    bool read_input(int timeout_ms);

    bool is_open_ = false;
    std::string output_;
    unsigned char input_[4096] = {};
    std::size_t input_start_ = 0;
    std::size_t input_end_ = 0;
    KeySequenceDecoder decoder_;
};

}  // namespace pelmo
