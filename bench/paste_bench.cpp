// How long a paste of 10,000 lines takes: the whole editor runs, in a fresh process each time,
// on a terminal that delivers the paste as the tty does (extended key 200, the text, extended
// key 201), and the time from the paste's first byte until the editor asks for the next key, the
// screen drawn, is the time reported (the CPU column is only the parent's waiting).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "bench_support.hpp"
#include "command/main_loop.hpp"
#include "display/terminal.hpp"
#include "text/records.hpp"

namespace {

using namespace pelmo;
using namespace pelmo::bench;
using Clock = std::chrono::steady_clock;

constexpr int PASTED_LINES = 10'000;

struct PasteFigures {
    double seconds;
    long long lines;
    long long screen_bytes;
};

/// Delivers the paste, and when the editor asks for the key after it, ends the process with
/// the figures.
class PasteTerminal : public Terminal {
public:
    explicit PasteTerminal(const std::string& paste) : paste_(paste) {}
    void open() override {}
    void close() override {}
    int read_byte() override {
        if (position_ == 0) start_ = Clock::now();
        if (position_ == paste_.size()) {
            report_from_child(
                PasteFigures{seconds_since(start_), count_lines(editor.current_buffer), bytes_});
        }
        return static_cast<unsigned char>(paste_[position_++]);
    }
    void flush() override {}
    bool byte_waiting() override { return false; }

protected:
    void put_byte(unsigned char) override { ++bytes_; }

private:
    const std::string& paste_;
    std::size_t position_ = 0;
    Clock::time_point start_;
    long long bytes_ = 0;
};

std::string paste_keys() {
    std::string paste("\0\xc8", 2);
    for (int i = 0; i < PASTED_LINES; ++i) {
        paste += "pasted line " + std::to_string(i) + "\twith a tab and some more words to it\r";
    }
    paste += std::string("\0\xc9", 2);
    return paste;
}

[[noreturn]] void paste_in_child(const std::string& paste, const std::string& state) {
    // The editor keeps its journals, as a user's does, but not among the user's own.
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    static PasteTerminal terminal(paste);
    set_terminal(terminal);
    char name[] = "pelmo";
    char* argv[] = {name, nullptr};
    editor_main(1, argv);
}

void BM_PasteLines(benchmark::State& state) {
    const std::string paste = paste_keys();
    const std::string state_folder = temp_dir().file("state");
    PasteFigures total{};
    for (auto _ : state) {
        PasteFigures figures{};
        // The paste ends with a line break, so an empty line follows the pasted ones.
        if (!run_in_child(figures, [&] { paste_in_child(paste, state_folder); }) ||
            figures.lines != PASTED_LINES + 1) {
            fail(state, "the paste did not arrive whole");
            break;
        }
        state.SetIterationTime(figures.seconds);
        total.lines += figures.lines;
        total.screen_bytes += figures.screen_bytes;
    }
    using benchmark::Counter;
    state.counters["lines"] = Counter(static_cast<double>(total.lines), Counter::kAvgIterations);
    state.counters["screen_bytes"] =
        Counter(static_cast<double>(total.screen_bytes), Counter::kAvgIterations);
}
BENCHMARK(BM_PasteLines)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return pelmo::bench::run_benchmarks(argc, argv);
}
