/*
 * Implements FuzzTerminal. Input bytes go through the key decoder, with resize sequences taken out
 * and limited numbers dropped. Output bytes go to a TestScreen of rows + 1 by cols. Each read
 * first runs the invariant checks, and a broken one aborts through report_finding. A resize waits
 * in new_rows_ and new_cols_ until take_resize applies it.
 */
#include "fuzz_terminal.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "host/tty_terminal.hpp"
#include "text/characters.hpp"
#include "text/line_arena.hpp"
#include "undo_check.hpp"

namespace pelmo::fuzz {

namespace {

constexpr std::string_view RESIZE_START = "\x1b[8;";
constexpr std::size_t LINE_STORE_PER_CHECK = std::size_t{256} << 10;

/// Reads a decimal number of at most three digits at `at`, moving past it; -1 when none.
int read_number(const std::string& text, std::size_t& at) {
    int value = -1;
    for (int digits = 0; digits < 3 && at < text.size() && text[at] >= '0' && text[at] <= '9';
         ++digits) {
        // The first digit replaces the -1. Reading stops after three digits, so "1234" gives 123,
        // and the 4 then fails the following ';' or 't' test.
        value = (value < 0 ? 0 : value * 10) + (text[at++] - '0');
    }
    return value;
}

}  // namespace

FuzzTerminal::FuzzTerminal(std::string keys, bool type_ahead)
    : keys_(std::move(keys)), keys_waiting_(type_ahead) {}

void report_finding(const std::string& what) {
    std::fprintf(stderr, "pelmo_fuzz: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

void FuzzTerminal::check_before_wait(bool last) {
    // The records' checks walk every line; on big buffers they run less often, so that their
    // cost stays that of a buffer of LINE_STORE_PER_CHECK bytes per key.
    const std::size_t interval = 1 + arena_bytes_used() / LINE_STORE_PER_CHECK;
    std::string broken;
    // With 1 MiB of lines in use, interval is 1 + 1048576 / 262144 = 5, so the line walk runs
    // every fifth key. The last check always runs it.
    if (last || ++keys_since_records_checked_ >= interval) {
        keys_since_records_checked_ = 0;
        broken = test::broken_invariant();
    }
    if (broken.empty()) broken = buffer_order_.broken();
    // Rows or columns may have changed since the last output, so the screen is sized before it is
    // checked.
    screen_.resize(rows + 1, cols);
    if (broken.empty()) broken = test::broken_screen_invariant(screen_);
    if (!broken.empty()) report_finding(broken);
    note_first_texts();
}

bool FuzzTerminal::take_resize_bytes() {
    if (keys_.compare(position_, RESIZE_START.size(), RESIZE_START) != 0) return false;
    std::size_t at = position_ + RESIZE_START.size();
    const int height = read_number(keys_, at);
    // A malformed sequence leaves position_ where it was, so its bytes reach the decoder as
    // ordinary keys.
    if (height < 0 || at >= keys_.size() || keys_[at++] != ';') return false;
    const int width = read_number(keys_, at);
    if (width < 0 || at >= keys_.size() || keys_[at++] != 't') return false;
    position_ = at;
    // The stored rows leave out the message line, which put_byte and check_before_wait add back.
    new_rows_ = std::clamp(height, MIN_SCREEN_ROWS, test::TestScreen::DEFAULT_ROWS) - 1;
    new_cols_ = std::clamp(width, MIN_SCREEN_COLS, test::TestScreen::DEFAULT_COLS);
    return true;
}

bool FuzzTerminal::take_resize() {
    // The pending size is cleared either way, but true is returned only when it differs from the
    // current one.
    if (new_rows_ == 0) return false;
    const bool changed = new_rows_ != rows || new_cols_ != cols;
    rows = new_rows_;
    cols = new_cols_;
    new_rows_ = 0;
    return changed;
}

bool FuzzTerminal::feed_next() {
    // A resize is only recognised between keys, never inside an escape sequence being decoded.
    if (!decoder_.in_sequence() && take_resize_bytes()) return true;
    if (position_ == keys_.size()) return false;
    decoder_.paste_brackets = paste_keys;
    if (decoder_.feed(static_cast<unsigned char>(keys_[position_++]))) beep();
    return true;
}

bool FuzzTerminal::decode_key() {
    while (!decoder_.has_key_byte()) {
        if (feed_next()) {
            // A resize while the editor waits is followed at once.
            if (new_rows_ != 0 && on_resize != nullptr) on_resize();
        } else if (decoder_.in_sequence()) {
            // No more bytes come: the wait after ESC runs out, as it would at the keyboard.
            decoder_.wait_ended();
        } else if (decoder_.in_paste()) {
            decoder_.paste_wait_ended();
        } else {
            return false;
        }
    }
    return true;
}

int FuzzTerminal::read_byte() {
    check_before_wait(false);
    for (;;) {
        if (!decode_key()) {
            check_before_wait(true);
            throw KeysEnded{};
        }
        const unsigned char byte = decoder_.take_key_byte();
        // The limiter sees decoded key bytes. Rejected ones are skipped and the loop decodes the
        // next.
        if (limiter_.keeps(byte)) return byte;
    }
}

bool FuzzTerminal::byte_waiting() {
    // Without type-ahead no key is ever reported waiting. With it, bytes are decoded ahead,
    // resizes included, until a key byte is ready.
    if (!keys_waiting_) return false;
    while (!decoder_.has_key_byte() && feed_next()) {
    }
    return decoder_.has_key_byte();
}

void FuzzTerminal::put_byte(unsigned char byte) {
    screen_.resize(rows + 1, cols);
    screen_.utf8 = utf8_text();
    screen_.receive(byte);
}

}  // namespace pelmo::fuzz
