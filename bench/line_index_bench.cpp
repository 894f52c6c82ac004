// What finding a line by its number, and a line's number, cost in the big test file: goto-line
// to the line before the last and to the middle line, and buffer-position (^X=) with the dot on
// the last line, which counts the lines and bytes before the dot and in the whole buffer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "bench_support.hpp"
#include "command/main_loop.hpp"
#include "display/screen.hpp"
#include "edit/insert_delete.hpp"
#include "edit/motion.hpp"
#include "files/file_commands.hpp"
#include "text/records.hpp"

namespace {

using namespace pelmo;
using namespace pelmo::bench;

NullTerminal terminal;

/// The editor with the big test file in its buffer, set up when first asked for.
bool editor_ready() {
    static const bool ready = [] {
        const std::string path = temp_dir().file("big.txt");
        if (!write_test_file(path, line_count())) return false;
        set_terminal(terminal);
        init_editor("main");
        open_screen();
        return load_buffer_file(path.c_str()) == TRUE;
    }();
    return ready;
}

/// The line `number` (from 1) found by a walk from the first.
const Line* walked_to(int number) {
    const Line* line = editor.current_buffer->header->next();
    for (int i = 1; i < number; ++i) line = line->next();
    return line;
}

/// goto-line to the line `from_end` lines before the last.
void BM_GotoLine(benchmark::State& state, int from_end) {
    if (!editor_ready()) {
        fail(state, "cannot load the test file");
        return;
    }
    const int target = std::max(1, line_count() - from_end);
    const Line* expected = walked_to(target);
    for (auto _ : state) {
        editor.current_window->dot = {editor.current_buffer->header->next(), 0};
        goto_line(TRUE, target);
        benchmark::DoNotOptimize(editor.current_window->dot.line);
    }
    if (editor.current_window->dot.line != expected) fail(state, "goto-line missed its line");
    state.counters["line"] = target;
    state.counters["lines"] = line_count();
}
BENCHMARK_CAPTURE(BM_GotoLine, before_last, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GotoLine, middle, line_count() / 2)->Unit(benchmark::kMicrosecond);

/// buffer-position with the dot at the start of the last line.
void BM_BufferPosition(benchmark::State& state) {
    if (!editor_ready()) {
        fail(state, "cannot load the test file");
        return;
    }
    Line* last = editor.current_buffer->header->prev();
    for (auto _ : state) {
        editor.current_window->dot = {last, 0};
        buffer_position(FALSE, 1);
    }
    state.counters["lines"] = line_count();
}
BENCHMARK(BM_BufferPosition)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return pelmo::bench::run_benchmarks(argc, argv);
}
