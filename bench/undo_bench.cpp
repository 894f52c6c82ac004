// What the undo history costs: its size after typing 100,000 characters, and after one
// replace-string that changes every line of the big test file, with the time of that replace
// and of the undo that takes it back.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench_support.hpp"
#include "command/main_loop.hpp"
#include "display/screen.hpp"
#include "edit/undo.hpp"
#include "files/file_commands.hpp"
#include "search/replace.hpp"
#include "search/search.hpp"
#include "text/history.hpp"
#include "text/line.hpp"
#include "text/records.hpp"

namespace {

using namespace pelmo;
using namespace pelmo::bench;

constexpr int TYPED = 100'000;
constexpr int LINE_LENGTH = 60;  // typed lines break here, as a user's would
// No test line holds a capital: each line starts with this one, and the replace changes it.
constexpr const char* MARK = "Q";

/// Answers every prompt with ESC, so that replace-string takes the remembered strings.
class EscapeTerminal : public NullTerminal {
public:
    int read_byte() override { return 27; }
};

EscapeTerminal terminal;

void start_editor() {
    release_editor();
    set_terminal(terminal);
    init_editor("main");
    open_screen();
}

/// Types as a user does, a key a command: runs of letters and blanks, a line break every
/// LINE_LENGTH characters.
void BM_HistoryOfTyping(benchmark::State& state) {
    for (auto _ : state) {
        start_editor();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < TYPED; ++i) {
            ++editor.undo_serial;
            editor.typing_run = i % LINE_LENGTH != 0;
            if (i % LINE_LENGTH == LINE_LENGTH - 1) {
                insert_newline();
            } else {
                insert_chars(1, i % 7 == 6 ? ' ' : 'a' + i % 26);
            }
        }
        state.counters["type_ms"] = seconds_since(start) * 1e3;
        const std::size_t size = editor.current_buffer->history->size();
        state.counters["history_B"] = static_cast<double>(size);
        state.counters["history_B/char"] = static_cast<double>(size) / TYPED;
    }
    state.counters["typed"] = TYPED;
}
BENCHMARK(BM_HistoryOfTyping)->Iterations(1)->Unit(benchmark::kMillisecond);

/// The number of lines of the current buffer that start with `text`.
long long lines_starting_with(const char* text) {
    const std::size_t length = std::char_traits<char>::length(text);
    long long count = 0;
    const Line* header = editor.current_buffer->header;
    for (const Line* lp = header->next(); lp != header; lp = lp->next()) {
        if (static_cast<std::size_t>(lp->used) >= length &&
            std::char_traits<char>::compare(reinterpret_cast<const char*>(lp->text()), text,
                                            length) == 0) {
            ++count;
        }
    }
    return count;
}

void BM_ReplaceEveryLineThenUndo(benchmark::State& state) {
    const std::string path = temp_dir().file("marked.txt");
    const int lines = line_count();
    if (!write_test_file(path, lines, [](int, std::string& line) { line[0] = MARK[0]; })) {
        fail(state, "cannot write the test file");
        return;
    }
    for (auto _ : state) {
        start_editor();
        if (load_buffer_file(path.c_str()) != TRUE) {
            fail(state, "cannot load the test file");
            break;
        }
        copy_text(editor.search_pattern, PATTERN_SIZE, MARK);
        copy_text(editor.replace_pattern, PATTERN_SIZE, "Rr");
        editor.current_window->dot = {editor.current_buffer->header->next(), 0};
        ++editor.undo_serial;
        auto start = std::chrono::steady_clock::now();
        const int replaced = replace_string(FALSE, 1);
        state.counters["replace_ms"] = seconds_since(start) * 1e3;
        const std::size_t size = editor.current_buffer->history->size();
        state.counters["history_MB"] = static_cast<double>(size) / 1e6;
        state.counters["history_B/line"] = static_cast<double>(size) / lines;
        ++editor.undo_serial;
        start = std::chrono::steady_clock::now();
        const int undone = undo(FALSE, 1);
        state.counters["undo_ms"] = seconds_since(start) * 1e3;
        if (replaced != TRUE || undone != TRUE || lines_starting_with(MARK) != lines) {
            fail(state, "the undo did not give every line its mark back");
            break;
        }
    }
    state.counters["lines"] = lines;
}
BENCHMARK(BM_ReplaceEveryLineThenUndo)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return pelmo::bench::run_benchmarks(argc, argv);
}
