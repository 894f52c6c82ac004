#include "host/key_sequences.hpp"

#include <charconv>
#include <string_view>

namespace pelmo {

namespace {

constexpr unsigned char ESC = 27;
constexpr unsigned char DEL = 127;
constexpr unsigned char BACKSPACE = 8;
// The PC's NUL key (Ctrl-2) comes as 0 and this scan code.
constexpr unsigned char NUL_SCAN_CODE = 3;

struct KeySequence {
    std::string_view after_escape;
    unsigned char scan_code;
};

// What xterm, VT terminals, the Linux console, rxvt and tmux send for the PC's extended keys.
constexpr KeySequence KEY_SEQUENCES[] = {
    {"[A",    72 }, // Up
    {"OA",    72 },
    {"[B",    80 }, // Down
    {"OB",    80 },
    {"[C",    77 }, // Right
    {"OC",    77 },
    {"[D",    75 }, // Left
    {"OD",    75 },
    {"[H",    71 }, // Home
    {"OH",    71 },
    {"[1~",   71 },
    {"[7~",   71 },
    {"[F",    79 }, // End
    {"OF",    79 },
    {"[4~",   79 },
    {"[8~",   79 },
    {"[5~",   73 }, // PgUp
    {"[6~",   81 }, // PgDn
    {"[2~",   82 }, // Ins
    {"[3~",   83 }, // Del
    {"[1;5D", 115}, // Ctrl-Left
    {"[1;5C", 116}, // Ctrl-Right
    {"[5;5~", 132}, // Ctrl-PgUp
    {"[6;5~", 118}, // Ctrl-PgDn
};

// The brackets a terminal puts around pasted text once the editor has asked for them.
constexpr std::string_view PASTE_OPENING = "[200~";
constexpr std::string_view PASTE_CLOSING = "\033[201~";

bool is_parameter(unsigned char byte) {
    return byte >= 0x30 && byte <= 0x3F;
}
bool is_intermediate(unsigned char byte) {
    return byte >= 0x20 && byte <= 0x2F;
}
bool is_final(unsigned char byte) {
    return byte >= 0x40 && byte <= 0x7E;
}

}  // namespace

std::optional<int> sequence_wait_setting(const char* setting) {
    const std::string_view text(setting);
    // Digits alone: a sign, a blank or a unit would be read as some other number than was meant.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return {};
    int wait = 0;
    const std::errc error = std::from_chars(text.data(), text.data() + text.size(), wait).ec;
    if (error != std::errc() || wait < 1 || wait > SEQUENCE_WAIT_MAX_MS) return {};
    return wait;
}

bool KeySequenceDecoder::feed(unsigned char byte) {
    if (pasting_) {
        feed_pasted(byte);
        return false;
    }
    if (state_ == State::PLAIN) {
        feed_plain(byte);
        return false;
    }
    const Step step = length_ < MAX_SEQUENCE ? advance(byte) : Step::BREAK;
    if (step == Step::BREAK) {
        deliver_as_typed();
        feed_plain(byte);
        return false;
    }
    sequence_[length_++] = byte;
    if (step == Step::CONTINUE) return false;
    return !translate_sequence();
}

void KeySequenceDecoder::wait_ended() {
    if (in_sequence()) deliver_as_typed();
}

unsigned char KeySequenceDecoder::take_key_byte() {
    const unsigned char byte = keys_.front();
    keys_.pop_front();
    return byte;
}

bool KeySequenceDecoder::take_typed_byte(unsigned char byte) {
    bool in_paste = false;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i] == 0) {
            // An extended key's scan code, or in a paste a NUL byte or the paste's end.
            if (++i < keys_.size() && keys_[i] == PASTE_BEGIN) in_paste = true;
            if (i < keys_.size() && keys_[i] == PASTE_END) in_paste = false;
        } else if (keys_[i] == byte && !in_paste) {
            keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

void KeySequenceDecoder::feed_plain(unsigned char byte) {
    switch (byte) {
        case ESC:
            sequence_[0] = ESC;
            length_ = 1;
            state_ = State::ESCAPE;
            break;
        case DEL: keys_.push_back(BACKSPACE); break;
        case 0:
            keys_.push_back(0);
            keys_.push_back(NUL_SCAN_CODE);
            break;
        default: keys_.push_back(byte); break;
    }
}

KeySequenceDecoder::Step KeySequenceDecoder::advance(unsigned char byte) {
    switch (state_) {
        case State::ESCAPE:
            if (byte == '[') {
                state_ = State::CSI_PARAMETERS;
                return Step::CONTINUE;
            }
            if (byte == 'O') {
                state_ = State::SS3;
                return Step::CONTINUE;
            }
            return Step::BREAK;
        case State::CSI_PARAMETERS:
            // The Linux console's F1-F5 send ESC [ [ and a letter; read as a sequence ended by
            // the second '[', the letter would be typed into the text.
            if (length_ == 2 && byte == '[') {
                state_ = State::CONSOLE_FUNCTION;
                return Step::CONTINUE;
            }
            if (is_parameter(byte)) return Step::CONTINUE;
            if (is_intermediate(byte)) {
                state_ = State::CSI_INTERMEDIATES;
                return Step::CONTINUE;
            }
            return is_final(byte) ? Step::COMPLETE : Step::BREAK;
        case State::CSI_INTERMEDIATES:
            if (is_intermediate(byte)) return Step::CONTINUE;
            return is_final(byte) ? Step::COMPLETE : Step::BREAK;
        case State::SS3:
        case State::CONSOLE_FUNCTION: return is_final(byte) ? Step::COMPLETE : Step::BREAK;
        case State::PLAIN: break;
    }
    return Step::BREAK;
}

bool KeySequenceDecoder::translate_sequence() {
    const std::string_view after_escape(reinterpret_cast<const char*>(sequence_ + 1), length_ - 1);
    state_ = State::PLAIN;
    length_ = 0;
    if (after_escape == PASTE_OPENING && paste_brackets) {
        pasting_ = true;
        keys_.push_back(0);
        keys_.push_back(PASTE_BEGIN);
        return true;
    }
    if (after_escape == PASTE_OPENING || after_escape == PASTE_CLOSING.substr(1)) return true;
    for (const KeySequence& key : KEY_SEQUENCES) {
        if (key.after_escape == after_escape) {
            keys_.push_back(0);
            keys_.push_back(key.scan_code);
            return true;
        }
    }
    return false;
}

void KeySequenceDecoder::paste_wait_ended() {
    if (!pasting_) return;
    release_held_closing();
    end_paste();
}

void KeySequenceDecoder::feed_pasted(unsigned char byte) {
    if (byte == static_cast<unsigned char>(PASTE_CLOSING[paste_end_matched_])) {
        if (++paste_end_matched_ < PASTE_CLOSING.size()) return;
        paste_end_matched_ = 0;
        end_paste();
        return;
    }
    // Only an ESC can begin the closing bracket again.
    release_held_closing();
    if (byte == ESC) {
        paste_end_matched_ = 1;
        return;
    }
    if (byte == 0) keys_.push_back(0);
    keys_.push_back(byte);
}

void KeySequenceDecoder::release_held_closing() {
    const std::string_view held = PASTE_CLOSING.substr(0, paste_end_matched_);
    keys_.insert(keys_.end(), held.begin(), held.end());
    paste_end_matched_ = 0;
}

void KeySequenceDecoder::end_paste() {
    pasting_ = false;
    keys_.push_back(0);
    keys_.push_back(PASTE_END);
}

void KeySequenceDecoder::deliver_as_typed() {
    keys_.insert(keys_.end(), sequence_, sequence_ + length_);
    state_ = State::PLAIN;
    length_ = 0;
}

}  // namespace pelmo
