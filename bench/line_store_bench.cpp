// What the line store costs: taking a line and giving it back, as every edit that outgrows a
// line does, and walking a big buffer from end to end, which going to the last line or searching
// to it cannot avoid.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench_support.hpp"
#include "command/main_loop.hpp"
#include "display/screen.hpp"
#include "text/line.hpp"
#include "text/line_arena.hpp"
#include "text/records.hpp"

namespace {

using namespace pelmo;
using namespace pelmo::bench;

/// The editor's buffer with line_count() test lines taken one after the other, laid out in the
/// store as reading a file leaves them; nullptr when the store ran out.
Buffer* big_buffer() {
    static Buffer* const buffer = [] {
        static NullTerminal terminal;
        set_terminal(terminal);
        init_editor("main");
        open_screen();
        Buffer* bp = editor.current_buffer;
        unsigned seed = 1;
        for (int i = 0; i < line_count(); ++i) {
            const std::string text = text_line(seed);
            Line* lp = line_alloc(static_cast<int>(text.size()));
            if (lp == nullptr) return static_cast<Buffer*>(nullptr);
            std::memcpy(lp->text(), text.data(), text.size());
            link_line_before(lp, bp->header);
        }
        return bp;
    }();
    return buffer;
}

/// One line of the test file's length taken, linked at the end of the big buffer and freed:
/// the block comes back from the store's free list every time but the first.
void BM_LineAllocFree(benchmark::State& state) {
    Buffer* bp = big_buffer();
    if (bp == nullptr) {
        fail(state, "the line store ran out of memory");
        return;
    }
    for (auto _ : state) {
        Line* lp = line_alloc(LINE_BYTES - 1);
        if (lp == nullptr) {
            fail(state, "the line store ran out of memory");
            break;
        }
        link_line_before(lp, bp->header);
        line_free(lp);
    }
}
BENCHMARK(BM_LineAllocFree);

void BM_WalkAllLines(benchmark::State& state) {
    const Buffer* bp = big_buffer();
    if (bp == nullptr) {
        fail(state, "the line store ran out of memory");
        return;
    }
    long long lines = 0;
    for (auto _ : state) {
        lines = count_lines(bp);
        benchmark::DoNotOptimize(lines);
    }
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["store_B/line"] =
        static_cast<double>(arena_bytes_used()) / static_cast<double>(lines);
}
BENCHMARK(BM_WalkAllLines)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return pelmo::bench::run_benchmarks(argc, argv);
}
