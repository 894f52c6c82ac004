// How fast a big file loads and what it costs in memory: reads the test file through the file
// layer alone, and into a buffer as start-up does. Each load runs in a fresh process, so that it
// meets an empty line store and its peak memory is its own; its time is the one the child took,
// and the CPU column is only the parent's waiting: the load's own CPU time is cpu_ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench_support.hpp"
#include "command/main_loop.hpp"
#include "display/screen.hpp"
#include "files/file_commands.hpp"
#include "files/file_io.hpp"
#include "text/line_arena.hpp"
#include "text/records.hpp"

namespace {

using namespace pelmo;
using namespace pelmo::bench;

NullTerminal terminal;

/// The big test file, written when first asked for; empty when it could not be.
const std::string& test_file() {
    static const std::string path = [] {
        std::string name = temp_dir().file("big.txt");
        return write_test_file(name, line_count()) ? name : std::string();
    }();
    return path;
}

/// Every line through the file layer alone.
void BM_FileLayerRead(benchmark::State& state) {
    const std::string& path = test_file();
    set_terminal(terminal);
    long long lines = 0;
    long long bytes = 0;
    const long long calls = read_calls();
    for (auto _ : state) {
        if (path.empty() || file_open_read(path.c_str()) != FILE_OK) {
            fail(state, "cannot read the test file");
            break;
        }
        for (ReadLine line; file_read_line(line) == FILE_OK;) {
            ++lines;
            bytes += line.length;
        }
        file_close();
    }
    using benchmark::Counter;
    state.SetBytesProcessed(bytes);
    state.counters["lines"] = Counter(static_cast<double>(lines), Counter::kAvgIterations);
    state.counters["reads"] =
        Counter(static_cast<double>(read_calls() - calls), Counter::kAvgIterations);
}
BENCHMARK(BM_FileLayerRead)->Unit(benchmark::kMillisecond);

struct LoadFigures {
    int result;
    double seconds;
    double cpu_seconds;
    long long lines;
    long long reads;
    long long peak_kb_before;
    long long peak_kb;
    long long store_bytes;
};

[[noreturn]] void load_in_child(const std::string& path) {
    set_terminal(terminal);
    init_editor("main");
    open_screen();
    update_screen();
    LoadFigures figures{};
    figures.peak_kb_before = peak_kb();
    const long long calls = read_calls();
    const auto start = std::chrono::steady_clock::now();
    const double cpu = cpu_seconds();
    // As start-up reads the first file named on the command line.
    char buffer_name[BUFFER_NAME_SIZE];
    buffer_name_from_path(buffer_name, path.c_str());
    copy_text(editor.current_buffer->name, BUFFER_NAME_SIZE, buffer_name);
    figures.result = load_buffer_file(path.c_str());
    figures.cpu_seconds = cpu_seconds() - cpu;
    figures.seconds = seconds_since(start);
    figures.reads = read_calls() - calls;
    figures.peak_kb = peak_kb();
    figures.lines = count_lines(editor.current_buffer);
    figures.store_bytes = static_cast<long long>(arena_bytes_used());
    report_from_child(figures);
}

void BM_LoadBufferFile(benchmark::State& state) {
    const std::string& path = test_file();
    LoadFigures total{};
    for (auto _ : state) {
        LoadFigures figures{};
        if (path.empty() || !run_in_child(figures, [&] { load_in_child(path); }) ||
            figures.result != TRUE || figures.lines != line_count()) {
            fail(state, "the test file did not load whole");
            break;
        }
        state.SetIterationTime(figures.seconds);
        total.cpu_seconds += figures.cpu_seconds;
        total.lines += figures.lines;
        total.reads += figures.reads;
        total.peak_kb_before += figures.peak_kb_before;
        total.peak_kb += figures.peak_kb;
        total.store_bytes += figures.store_bytes;
    }
    using benchmark::Counter;
    const auto average = [](double sum) { return Counter(sum, Counter::kAvgIterations); };
    const double lines = static_cast<double>(total.lines);
    state.SetItemsProcessed(total.lines);
    state.counters["cpu_ms"] = average(total.cpu_seconds * 1e3);
    state.counters["lines"] = average(lines);
    state.counters["reads"] = average(static_cast<double>(total.reads));
    state.counters["VmHWM_kB"] = average(static_cast<double>(total.peak_kb));
    state.counters["VmHWM_before_kB"] = average(static_cast<double>(total.peak_kb_before));
    state.counters["added_B/line"] =
        static_cast<double>(total.peak_kb - total.peak_kb_before) * 1024 / lines;
    state.counters["store_B/line"] = static_cast<double>(total.store_bytes) / lines;
}
BENCHMARK(BM_LoadBufferFile)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return pelmo::bench::run_benchmarks(argc, argv);
}
