#include "support/script_terminal.hpp"

#include <stdexcept>

namespace pelmo::test {

int ScriptTerminal::get_char() {
    if (position_ >= keys_.size()) {
        if (on_keys_end) on_keys_end();
        throw std::runtime_error("the key script ran out");
    }
    return static_cast<unsigned char>(keys_[position_++]);
}

std::string ScriptTerminal::take_output() {
    std::string taken;
    taken.swap(output_);
    flushed_ = 0;
    return taken;
}

}  // namespace pelmo::test
