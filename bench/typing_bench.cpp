// What one key costs on the screen: in a 10,000-line file, characters typed at the start of line
// 5,000 and the cursor moved down from it, the real screen update run after each key. Every 200
// keys the line and the dot are put back, untimed, so the figures stay those of a line that grows
// to 200 more characters and of 200 lines of scrolling. Besides the time per key it counts the
// bytes sent and the write calls per key.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "command/main_loop.hpp"
#include "display/screen.hpp"
#include "display/terminal.hpp"
#include "edit/motion.hpp"
#include "files/file_commands.hpp"
#include "text/line.hpp"
#include "text/records.hpp"

namespace {

using namespace pelmo;
using namespace pelmo::bench;

// The harness's medium file and its keys: a screenful of work does not grow with the file.
constexpr int FILE_LINES = 10'000;
constexpr int START_LINE = 5'000;
constexpr int KEYS_PER_ROUND = 200;

/// Counts what a terminal would be sent: bytes, and one write(2) per flush with bytes waiting.
class CountingTerminal : public Terminal {
public:
    void open() override {}
    void close() override {}
    int read_byte() override { return 7; }
    void flush() override {
        if (pending_ > 0) ++writes;
        bytes += pending_;
        pending_ = 0;
    }
    bool byte_waiting() override { return false; }
    long bytes = 0;
    long writes = 0;

protected:
    void put_byte(unsigned char) override { ++pending_; }

private:
    long pending_ = 0;
};

CountingTerminal terminal;
int typed = 0;  // characters typed at the start of START_LINE since it was last put back

/// The editor on the medium file, loaded when first asked for; false when it could not be.
bool editor_ready() {
    static const bool ready = [] {
        const std::string path = temp_dir().file("medium.txt");
        if (!write_test_file(path, FILE_LINES)) return false;
        set_terminal(terminal);
        init_editor("main");
        open_screen();
        return load_buffer_file(path.c_str()) == TRUE;
    }();
    return ready;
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

void BM_KeyAndUpdate(benchmark::State& state, void (*key)()) {
    if (!editor_ready()) {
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
BENCHMARK_CAPTURE(BM_KeyAndUpdate, type_at_line_start, type_x);
BENCHMARK_CAPTURE(BM_KeyAndUpdate, cursor_down, cursor_down);

}  // namespace

int main(int argc, char** argv) {
    return pelmo::bench::run_benchmarks(argc, argv);
}
