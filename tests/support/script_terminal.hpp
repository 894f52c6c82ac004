// A terminal for tests: keys come from a script of bytes; output is recorded and applied to a
// TestScreen. Before every key it checks what a real wait for a key relies on: the output has
// been flushed and the editor's records are consistent.
#pragma once

#include <functional>
#include <string>

#include "display/terminal.hpp"
#include "support/invariants.hpp"
#include "support/test_screen.hpp"

namespace pelmo::test {

class ScriptTerminal : public Terminal {
public:
    explicit ScriptTerminal(std::string keys = {}) : keys_(std::move(keys)) {}

    void open() override { opened_ = true; }
    void close() override { opened_ = false; }
    void flush() override { flushed_ = output_.size(); }
    /// Takes the next scripted key when it is ^G and keys count as waiting.
    bool take_abort_key() override;

    /// Called when the script has no more keys.
    std::function<void()> on_keys_end;
    /// When set, type_ahead reports the next scripted key as waiting, as when keys are typed
    /// faster than the screen follows; get_char then does not wait, so it may find output
    /// that an interrupted update left unflushed.
    bool key_waiting = false;
    /// Whether get_char checks the editor's invariants; off for tests that build partial state.
    bool check_invariants = true;

    void add_keys(const std::string& keys) { keys_ += keys; }
    std::size_t keys_left() const { return keys_.size() - position_; }
    const std::string& output() const { return output_; }
    std::string take_output();
    bool is_open() const { return opened_; }
    /// The screen, of the terminal's size: a test that changes `rows` or `cols` resizes it, as
    /// the user resizes a terminal window.
    TestScreen& screen() {
        follow_size();
        return screen_;
    }

protected:
    void put_byte(unsigned char byte) override;
    /// The next scripted byte. Fails when output is left unflushed before a real wait or when
    /// an invariant is broken; at the end of the script calls `on_keys_end`, then fails.
    int read_byte() override;
    bool byte_waiting() override { return key_waiting && position_ < keys_.size(); }
    /// The bytes of a character are typed together: they follow while the script has any.
    bool byte_follows() override { return position_ < keys_.size(); }
    /// The script's keys come without a pause between them: no wait runs out before the last.
    bool byte_within(int) override { return position_ < keys_.size(); }

private:
    void follow_size() { screen_.resize(rows + 1, cols); }

    std::string keys_;
    std::size_t position_ = 0;
    std::string output_;
    std::size_t flushed_ = 0;
    bool opened_ = false;
    TestScreen screen_;
    BufferOrder buffer_order_;
};

}  // namespace pelmo::test
