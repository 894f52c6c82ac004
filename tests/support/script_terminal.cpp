/*
 * Implements the scripted terminal's byte channel. read_byte hands the editor one key byte at a
 * time and runs the harness checks before each one. put_byte records output and mirrors it onto
 * the screen, and take_output hands the record to a test and starts a new one.
 */
#include "support/script_terminal.hpp"

#include "support/harness_failure.hpp"
#include "support/invariants.hpp"
#include "text/characters.hpp"

namespace pelmo::test {

int ScriptTerminal::read_byte() {
    const std::string key_number = "key byte " + std::to_string(position_ + 1);
    // The check applies only before a real wait, since with a key waiting the output may stay
    // unflushed; the message quotes the unflushed bytes, cut off once about 60 characters are
    // shown.
    if (!key_waiting && flushed_ < output_.size()) {
        std::string unflushed;
        for (std::size_t i = flushed_; i < output_.size() && unflushed.size() < 60; ++i) {
            unflushed += shown_byte(static_cast<unsigned char>(output_[i]));
        }
        harness_failure("waiting for " + key_number + " with " +
                        std::to_string(output_.size() - flushed_) +
                        " bytes of output not flushed: \"" + unflushed + "\"");
    }
    if (check_invariants) {
        std::string broken = broken_invariant();
        if (broken.empty()) broken = buffer_order_.broken();
        if (broken.empty()) broken = broken_screen_invariant(screen());
        if (!broken.empty()) harness_failure("before " + key_number + ": " + broken);
    }
    if (position_ >= keys_.size()) {
        if (on_keys_end) on_keys_end();
        harness_failure("the key script ran out");
    }
    return static_cast<unsigned char>(keys_[position_++]);
}

bool ScriptTerminal::take_abort_key() {
    if (!type_ahead() || keys_[position_] != 7) return false;
    ++position_;
    return true;
}

void ScriptTerminal::put_byte(unsigned char byte) {
    output_.push_back(static_cast<char>(byte));
    follow_size();
    // Copied before each byte, so the screen follows a change of text kind made during a test.
    screen_.utf8 = utf8_text();
    screen_.receive(byte);
}

std::string ScriptTerminal::take_output() {
    std::string taken;
    taken.swap(output_);
    flushed_ = 0;
    return taken;
}

}  // namespace pelmo::test
