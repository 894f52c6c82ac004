// What saving a big buffer costs next to copying its file. The test file is loaded into a buffer
// and saved with save_buffer_to_file three ways: to a new file, over that file (a temporary
// renamed over it), and through a second hard link (written in place). Each save ends with its
// data on the disk, so each is set against /bin/cp of the written file followed by `sync FILE`,
// which puts the copy's data on the disk too. The disk does the waiting, so wall time counts.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "bench_support.hpp"
#include "command/main_loop.hpp"
#include "display/screen.hpp"
#include "files/file_commands.hpp"
#include "text/records.hpp"

extern char** environ;

namespace {

using namespace pelmo;
using namespace pelmo::bench;

long long file_size(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}

/// The editor with the test file in its buffer, set up when first asked for; false when the
/// file could not be written or read.
bool editor_ready() {
    static const bool ready = [] {
        const std::string source = temp_dir().file("source.txt");
        if (!write_test_file(source, line_count())) return false;
        static NullTerminal terminal;
        set_terminal(terminal);
        init_editor("main");
        open_screen();
        return load_buffer_file(source.c_str()) == TRUE;
    }();
    return ready;
}

enum class Target { NEW_FILE, OVER_FILE, IN_PLACE };

void BM_Save(benchmark::State& state, Target target) {
    if (!editor_ready()) {
        fail(state, "cannot load the test file");
        return;
    }
    const std::string saved = temp_dir().file("saved.txt");
    const std::string second_name = temp_dir().file("second-name.txt");
    unlink(saved.c_str());
    unlink(second_name.c_str());
    if (target != Target::NEW_FILE && save_buffer_to_file(saved.c_str()) != TRUE) {
        fail(state, "cannot save the buffer");
        return;
    }
    if (target == Target::IN_PLACE && link(saved.c_str(), second_name.c_str()) != 0) {
        fail(state, "cannot make a second link");
        return;
    }
    const long long calls = write_calls();
    for (auto _ : state) {
        if (target == Target::NEW_FILE) {
            state.PauseTiming();
            unlink(saved.c_str());
            state.ResumeTiming();
        }
        if (save_buffer_to_file(saved.c_str()) != TRUE) {
            fail(state, "cannot save the buffer");
            break;
        }
    }
    using benchmark::Counter;
    const long long size = file_size(saved);
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["bytes"] = static_cast<double>(size);
    state.counters["writes"] =
        Counter(static_cast<double>(write_calls() - calls), Counter::kAvgIterations);
    unlink(second_name.c_str());
}
BENCHMARK_CAPTURE(BM_Save, to_a_new_file, Target::NEW_FILE)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save, over_that_file, Target::OVER_FILE)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save, in_place_2_links, Target::IN_PLACE)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

/// Seconds a program takes, run without a shell; -1 when it cannot run or fails.
double time_program(const char* program, const std::string& first, const std::string& second) {
    std::string arg0 = program;
    std::string arg1 = first;
    std::string arg2 = second;
    char* argv[] = {arg0.data(), arg1.data(), second.empty() ? nullptr : arg2.data(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    return seconds_since(start);
}

void BM_CopyThenSync(benchmark::State& state) {
    const std::string saved = temp_dir().file("saved.txt");
    const std::string copy = temp_dir().file("copy.txt");
    if (!editor_ready() || save_buffer_to_file(saved.c_str()) != TRUE) {
        fail(state, "cannot save the buffer");
        return;
    }
    double copying = 0;
    double syncing = 0;
    for (auto _ : state) {
        state.PauseTiming();
        unlink(copy.c_str());
        state.ResumeTiming();
        const double cp = time_program("/bin/cp", saved, copy);
        const double sync = time_program("/bin/sync", copy, "");
        if (cp < 0 || sync < 0) {
            fail(state, "could not run /bin/cp or /bin/sync FILE");
            break;
        }
        copying += cp;
        syncing += sync;
    }
    using benchmark::Counter;
    const long long size = file_size(copy);
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["bytes"] = static_cast<double>(size);
    state.counters["cp_ms"] = Counter(copying * 1e3, Counter::kAvgIterations);
    state.counters["sync_ms"] = Counter(syncing * 1e3, Counter::kAvgIterations);
    unlink(copy.c_str());
}
BENCHMARK(BM_CopyThenSync)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return pelmo::bench::run_benchmarks(argc, argv);
}
