// What the journal costs a typed key: characters typed at the start of line 5,000 of a
// 10,000-line file, the real screen update after each key (which hands the journal its write),
// with journals on and off. Every 200 keys what was typed is taken out again, untimed. Besides
// the time per key it gives the bytes each key adds to the journal and sends to the terminal, and
// how many appends to the journal it makes (one for each update; a small one is a copy into the
// journal's mapped pages, no system call). Then a replace over the big file: its time with the
// journal's one append (a block that big is one write), and the journal's size.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "bench_support.hpp"
#include "command/main_loop.hpp"
#include "display/screen.hpp"
#include "edit/motion.hpp"
#include "files/buffer_journal.hpp"
#include "files/file_commands.hpp"
#include "host/journal_file.hpp"
#include "search/replace.hpp"
#include "text/line.hpp"
#include "text/records.hpp"

namespace {

using namespace pelmo;
using namespace pelmo::bench;

constexpr int FILE_LINES = 10'000;
constexpr int START_LINE = 5'000;
constexpr int KEYS_PER_ROUND = 200;

CountingTerminal terminal;
int typed = 0;

/// The editor on a file of `lines` lines, journals on or off and kept in the benchmark's own
/// folder.
bool editor_ready(bool journals, int lines) {
    static bool loaded = false;
    if (loaded) release_editor();
    loaded = true;
    const std::string path = temp_dir().file(("lines-" + std::to_string(lines) + ".txt").c_str());
    if (!write_test_file(path, lines, {})) return false;
    setenv("XDG_STATE_HOME", temp_dir().file("state").c_str(), 1);
    set_terminal(terminal);
    init_editor("main");
    enable_journals(journals);
    open_screen();
    return load_buffer_file(path.c_str()) == TRUE;
}

void back_to_start() {
    goto_line(TRUE, START_LINE);
    beginning_of_line(FALSE, 1);
    if (typed > 0) delete_chars(typed, false);
    typed = 0;
    update_screen();
}

long long journal_size() {
    struct stat status {};
    const std::string path = journal_file_of(editor.current_buffer);
    return !path.empty() && stat(path.c_str(), &status) == 0 ? status.st_size : 0;
}

void BM_TypeWithJournal(benchmark::State& state, bool journals) {
    if (!editor_ready(journals, FILE_LINES)) {
        fail(state, "cannot load the test file");
        return;
    }
    back_to_start();
    long long keys = 0;
    long long journal_bytes = 0;
    long terminal_bytes = -terminal.bytes;
    const std::uint64_t appends_before = journal_append_count();
    for (auto _ : state) {
        if (keys > 0 && keys % KEYS_PER_ROUND == 0) {
            state.PauseTiming();
            // The untimed deletion and its redraw are no key's.
            const long long size = journal_size();
            const long sent = terminal.bytes;
            back_to_start();
            journal_bytes -= journal_size() - size;
            terminal_bytes -= terminal.bytes - sent;
            state.ResumeTiming();
        }
        execute_key('x', FALSE, 1);
        ++typed;
        update_screen();
        ++keys;
    }
    journal_bytes += journal_size();
    terminal_bytes += terminal.bytes;
    using benchmark::Counter;
    state.counters["journal_B/key"] =
        Counter(static_cast<double>(journal_bytes), Counter::kAvgIterations);
    state.counters["terminal_B/key"] =
        Counter(static_cast<double>(terminal_bytes), Counter::kAvgIterations);
    state.counters["journal_appends/key"] = Counter(
        static_cast<double>(journal_append_count() - appends_before), Counter::kAvgIterations);
    remove_all_journals();
}
BENCHMARK_CAPTURE(BM_TypeWithJournal, journal_off, false);
BENCHMARK_CAPTURE(BM_TypeWithJournal, journal_on, true);

/// A word of about one line in four replaced all over the big file, and back at the next
/// iteration; the journal written as the screen update after the command would write it.
void BM_ReplaceJournaled(benchmark::State& state) {
    if (!editor_ready(true, line_count())) {
        fail(state, "cannot load the test file");
        return;
    }
    terminal.key = 27;  // every prompt takes the remembered string
    const char* words[] = {"alpha", "ALPHA"};
    long long journal_bytes = 0;
    std::uint64_t appends = 0;
    int iteration = 0;
    for (auto _ : state) {
        copy_text(editor.search_pattern, sizeof editor.search_pattern, words[iteration % 2]);
        copy_text(editor.replace_pattern, sizeof editor.replace_pattern, words[1 - iteration % 2]);
        ++iteration;
        editor.current_window->dot = {editor.current_buffer->header->next(), 0};
        const long long size_before = journal_size();
        const std::uint64_t appends_before = journal_append_count();
        if (replace_string(FALSE, 1) != TRUE) {
            fail(state, "the replace failed");
            break;
        }
        write_journals();
        journal_bytes += journal_size() - size_before;
        appends += journal_append_count() - appends_before;
    }
    terminal.key = 7;
    using benchmark::Counter;
    state.counters["journal_MB/replace"] =
        Counter(static_cast<double>(journal_bytes) / 1e6, Counter::kAvgIterations);
    state.counters["journal_appends/replace"] =
        Counter(static_cast<double>(appends), Counter::kAvgIterations);
    remove_all_journals();
}
BENCHMARK(BM_ReplaceJournaled)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    return pelmo::bench::run_benchmarks(argc, argv);
}
