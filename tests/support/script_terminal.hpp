// A terminal for tests: keys come from a script of bytes, output is recorded.
#pragma once

#include <functional>
#include <string>

#include "display/terminal.hpp"

namespace pelmo::test {

class ScriptTerminal : public Terminal {
public:
    explicit ScriptTerminal(std::string keys = {}) : keys_(std::move(keys)) {}

    void open() override { opened_ = true; }
    void close() override { opened_ = false; }
    int get_char() override;
    void flush() override { flushed_ = output_.size(); }
    bool type_ahead() override { return key_waiting && position_ < keys_.size(); }

    /// Called when the script has no more keys; the default throws.
    std::function<void()> on_keys_end;
    /// When set, type_ahead reports the next scripted key as waiting.
    bool key_waiting = false;

    void add_keys(const std::string& keys) { keys_ += keys; }
    const std::string& output() const { return output_; }
    std::string take_output();
    bool is_open() const { return opened_; }

protected:
    void put_byte(unsigned char byte) override { output_.push_back(static_cast<char>(byte)); }

private:
    std::string keys_;
    std::size_t position_ = 0;
    std::string output_;
    std::size_t flushed_ = 0;
    bool opened_ = false;
};

}  // namespace pelmo::test
