// What one key costs on the screen: in a 10,000-line file, characters typed at the start of line
// 5,000 and the cursor moved down from it, the real screen update run after each key; then the
// same typing of an accented letter in a file of non-ASCII words, as UTF-8 text. Every 200 keys
// the line and the dot are put back, untimed, so the figures stay those of a line that grows to
// 200 more characters and of 200 lines of scrolling. Besides the time per key it counts the bytes
// sent and the write calls per key.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <clocale>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "command/main_loop.hpp"
#include "display/screen.hpp"
#include "display/terminal.hpp"
#include "edit/motion.hpp"
#include "files/file_commands.hpp"
#include "text/characters.hpp"
#include "text/line.hpp"
#include "text/records.hpp"

namespace {

using namespace pelmo;
using namespace pelmo::bench;

// The harness's medium file and its keys: a screenful of work does not grow with the file.
constexpr int FILE_LINES = 10'000;
constexpr int START_LINE = 5'000;
constexpr int KEYS_PER_ROUND = 200;

CountingTerminal terminal;
int typed = 0;  // bytes typed at the start of START_LINE since it was last put back

// A line of non-ASCII words: two-byte letters, three-byte wide ideographs, a combining mark.
constexpr const char* UTF8_LINE = "Ünïcödé текст 中文字 naïve café e\xCC\x81 жизнь";

/// The text the editor holds: the medium file of ASCII words, or the same number of lines of
/// non-ASCII words as UTF-8 text.
enum class Text { NONE, ASCII, UTF8 };
Text loaded = Text::NONE;

void choose_text(Text text) {
    std::setlocale(LC_CTYPE, text == Text::UTF8 ? "C.UTF-8" : "C");
    set_utf8_text(text == Text::UTF8);
}

/// The editor on the medium file of that text, loaded when first asked for; false when it
/// could not be.
bool editor_ready(Text text) {
    if (loaded == text) return true;
    if (loaded != Text::NONE) release_editor();
    loaded = text;
    choose_text(text);
    const std::string path = temp_dir().file(text == Text::UTF8 ? "medium-utf8.txt" : "medium.txt");
    std::function<void(int, std::string&)> mark;
    if (text == Text::UTF8) mark = [](int, std::string& line) { line = UTF8_LINE; };
    if (!write_test_file(path, FILE_LINES, mark)) return false;
    set_terminal(terminal);
    init_editor("main");
    open_screen();
    return load_buffer_file(path.c_str()) == TRUE;
}

/// Takes out what was typed and puts the dot at the start of START_LINE, the screen drawn.
void back_to_start() {
    // The line is reached at the cursor's column, which typing has moved.
    goto_line(TRUE, START_LINE);
    beginning_of_line(FALSE, 1);
    if (typed > 0) delete_chars(typed, false);
    typed = 0;
    update_screen();
}

void type_x() {
    execute_key('x', FALSE, 1);
    ++typed;
}

void type_e_acute() {
    execute_key(WHOLE_CHAR | 0xE9, FALSE, 1);
    typed += 2;
}

void cursor_down() {
    next_line(FALSE, 1);
}

/// How many keys sent each number of bytes: the median and maximum without keeping every key.
class ByteTally {
public:
    void add(long bytes) {
        const auto at = static_cast<std::size_t>(bytes);
        if (at >= keys_with_.size()) keys_with_.resize(at + 1);
        ++keys_with_[at];
        ++keys_;
        total_ += bytes;
    }
    long long total() const { return total_; }
    long max() const { return static_cast<long>(keys_with_.size()) - 1; }
    long median() const {
        long long seen = 0;
        for (std::size_t bytes = 0; bytes < keys_with_.size(); ++bytes) {
            seen += keys_with_[bytes];
            if (seen > keys_ / 2) return static_cast<long>(bytes);
        }
        return -1;
    }

private:
    std::vector<long long> keys_with_;
    long long keys_ = 0;
    long long total_ = 0;
};

void BM_KeyAndUpdate(benchmark::State& state, Text text, void (*key)()) {
    if (!editor_ready(text)) {
        fail(state, "cannot load the test file");
        return;
    }
    back_to_start();
    ByteTally bytes;
    long max_writes = 0;
    long long keys = 0;
    for (auto _ : state) {
        if (keys > 0 && keys % KEYS_PER_ROUND == 0) {
            state.PauseTiming();
            back_to_start();
            state.ResumeTiming();
        }
        const long bytes_before = terminal.bytes;
        const long writes_before = terminal.writes;
        key();
        update_screen();
        ++keys;
        bytes.add(terminal.bytes - bytes_before);
        max_writes = std::max(max_writes, terminal.writes - writes_before);
    }
    using benchmark::Counter;
    state.counters["B/key"] = Counter(static_cast<double>(bytes.total()), Counter::kAvgIterations);
    state.counters["B/key_median"] = static_cast<double>(bytes.median());
    state.counters["B/key_max"] = static_cast<double>(bytes.max());
    state.counters["writes/key_max"] = static_cast<double>(max_writes);
}
BENCHMARK_CAPTURE(BM_KeyAndUpdate, type_at_line_start, Text::ASCII, type_x);
BENCHMARK_CAPTURE(BM_KeyAndUpdate, cursor_down, Text::ASCII, cursor_down);
BENCHMARK_CAPTURE(BM_KeyAndUpdate, type_at_utf8_line_start, Text::UTF8, type_e_acute);

}  // namespace

int main(int argc, char** argv) {
    return pelmo::bench::run_benchmarks(argc, argv);
}
