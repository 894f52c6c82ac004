// Commands whose work grows a single line: every line end replaced by a blank (by replace-string
// and by query-replace answered with '!'), a paragraph that is one long line filled, and many
// copies of a long kill yanked into one line. Each runs at two sizes, the second ten times the
// first, so that the figures show how the time grows with the work: in proportion, or worse.
// The sizes follow PELMO_BENCH_LINES: 1,000,000 lines give joins of 100,000 and 1,000,000 lines,
// fills of 1 MB and 10 MB lines and yanks of 100 and 1,000 copies of 60 KB.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "bench_support.hpp"
#include "command/main_loop.hpp"
#include "display/screen.hpp"
#include "display/terminal.hpp"
#include "edit/insert_delete.hpp"
#include "edit/words.hpp"
#include "files/file_commands.hpp"
#include "search/replace.hpp"
#include "search/search.hpp"
#include "text/kill.hpp"
#include "text/records.hpp"

namespace {

using namespace pelmo;
using namespace pelmo::bench;

/// Types the keys it is given, one by one, then ^G for every key asked for after them.
class ScriptedTerminal : public Terminal {
public:
    void open() override {}
    void close() override {}
    int read_byte() override {
        if (next_ < keys.size()) return static_cast<unsigned char>(keys[next_++]);
        return 7;
    }
    void flush() override {}
    bool byte_waiting() override { return false; }
    void type(std::string script) {
        keys = std::move(script);
        next_ = 0;
    }
    std::string keys;

protected:
    void put_byte(unsigned char) override {}

private:
    std::size_t next_ = 0;
};

ScriptedTerminal terminal;

bool editor_ready() {
    static const bool ready = [] {
        set_terminal(terminal);
        init_editor("main");
        open_screen();
        update_screen();
        return true;
    }();
    return ready;
}

/// Runs `prepare` and then `work` as often as the benchmark asks, timing `work` alone by the CPU
/// time it takes (a prompt's wait for the key after an ESC is no work), and reports that per
/// unit (as `per_unit`), next to the number of units (as `count`). Either ends the run by
/// returning false after failing the benchmark.
template <class Prepare, class Work>
void time_work(benchmark::State& state, const char* count, const char* per_unit, long long units,
               Prepare prepare, Work work) {
    double seconds = 0;
    for (auto _ : state) {
        if (!prepare()) return;
        const double start = cpu_seconds();
        if (!work()) return;
        const double spent = cpu_seconds() - start;
        state.SetIterationTime(spent);
        seconds += spent;
    }
    state.counters[count] = static_cast<double>(units);
    state.counters[per_unit] =
        seconds * 1e9 / static_cast<double>(state.iterations()) / static_cast<double>(units);
}

/// A tenth of the size, then the whole: one run each, long enough to time by itself.
void at_two_sizes(benchmark::internal::Benchmark* b) {
    b->Arg(10)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

/// Reads `path` into the current buffer, the dot on its first line; false when it cannot.
bool load(const std::string& path) {
    if (!editor_ready()) return false;
    // The last run's changes go without a question.
    editor.current_buffer->flags &= ~BUF_CHANGED;
    if (load_buffer_file(path.c_str()) != TRUE) return false;
    editor.current_buffer->modes = 0;
    editor.current_window->dot = {editor.current_buffer->header->next(), 0};
    return true;
}

/// The test file of `lines` lines, written when first asked for.
const std::string& lines_file(int lines) {
    static std::string path;
    static int written = 0;
    if (written != lines) {
        path = temp_dir().file("lines.txt");
        if (!write_test_file(path, lines)) path.clear();
        written = lines;
    }
    return path;
}

/// Lines joined: a tenth of the big file's lines, then all of them.
int join_lines(const benchmark::State& state) {
    return std::max(1, line_count() / static_cast<int>(state.range(0)));
}

/// Every line end of the file replaced by a blank, by replace-string or by query-replace whose
/// first question is answered '!'.
void BM_JoinAllLines(benchmark::State& state, bool query) {
    const int lines = join_lines(state);
    const auto prepare = [&] {
        if (!load(lines_file(lines))) return fail(state, "cannot read the test file"), false;
        copy_text(editor.search_pattern, PATTERN_SIZE, "\n");
        copy_text(editor.replace_pattern, PATTERN_SIZE, " ");
        // The prompts take the remembered patterns at ESC.
        terminal.type(query ? "\x1b\x1b!" : "\x1b\x1b");
        return true;
    };
    const auto work = [&] {
        const int done = query ? query_replace_string(FALSE, 1) : replace_string(FALSE, 1);
        if (done == TRUE && count_lines(editor.current_buffer) == 1) return true;
        return fail(state, "the lines were not joined"), false;
    };
    time_work(state, "lines", "ns_per_line", lines, prepare, work);
}
BENCHMARK_CAPTURE(BM_JoinAllLines, replace, false)->Apply(at_two_sizes);
BENCHMARK_CAPTURE(BM_JoinAllLines, query_replace_all, true)->Apply(at_two_sizes);

/// A paragraph that is one line of words, ten bytes for each line of the big file (or a tenth
/// of that), filled at the default fill column.
void BM_FillOneLongLine(benchmark::State& state) {
    const long long bytes = 10LL * line_count() / state.range(0);
    const std::string path = temp_dir().file("long-line.txt");
    std::string line;
    unsigned seed = 7;
    while (static_cast<long long>(line.size()) < bytes) line += text_line(seed) + ' ';
    line.resize(static_cast<std::size_t>(bytes));
    if (line.back() == ' ') line.back() = 'z';
    std::ofstream out(path, std::ios::binary);
    if (!(out << line << '\n').flush()) return fail(state, "cannot write the test file");
    const auto prepare = [&] {
        return load(path) || (fail(state, "cannot read the test file"), false);
    };
    const auto work = [&] {
        return fill_paragraph(FALSE, 1) == TRUE || (fail(state, "the fill failed"), false);
    };
    time_work(state, "bytes", "ns_per_byte", bytes, prepare, work);
}
BENCHMARK(BM_FillOneLongLine)->Apply(at_two_sizes);

/// A kill of 60 KB with no line end in it, yanked into one line: a copy for every thousand
/// lines of the big file (or a tenth of that).
void BM_YankCopiesIntoOneLine(benchmark::State& state) {
    constexpr int KILL_BYTES = 60 * 1024;
    const int copies = std::max(1, line_count() / 1000 / static_cast<int>(state.range(0)));
    const auto prepare = [&] {
        if (!load(lines_file(1))) return fail(state, "cannot read the test file"), false;
        kill_clear();
        for (int i = 0; i < KILL_BYTES; ++i) kill_append('a' + i % 26);
        return true;
    };
    const auto work = [&] {
        return yank(TRUE, copies) == TRUE || (fail(state, "the yank failed"), false);
    };
    time_work(state, "copies", "ns_per_copy", copies, prepare, work);
}
BENCHMARK(BM_YankCopiesIntoOneLine)->Apply(at_two_sizes);

}  // namespace

int main(int argc, char** argv) {
    return run_benchmarks(argc, argv);
}
