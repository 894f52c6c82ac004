// A long run: a million random commands through the key dispatcher on a 100,000-line buffer,
// with the screen updated after each as the main loop does. It reports memory, the line store
// and the text at the start and at the end, and fails when memory grew by more than the text's
// own storage and its undo history did: whatever the editor takes and keeps beyond them is a
// leak that a long session would feel. It times nothing; it is one run with the figures as
// counters, and PELMO_SOAK_COMMANDS sets the number of commands (1,000,000 when unset).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "command/keys.hpp"
#include "command/main_loop.hpp"
#include "display/screen.hpp"
#include "files/file_commands.hpp"
#include "text/history.hpp"
#include "text/line_arena.hpp"
#include "text/records.hpp"

namespace {

using namespace pelmo;
using namespace pelmo::bench;

constexpr int BUFFER_LINES = 100'000;
// Allowance for memory that is not text: pages the line store makes present ahead of its
// blocks, the kill buffer's 64 KB and the allocator's own bookkeeping.
constexpr long long MEMORY_ALLOWANCE_KB = 2048;
constexpr std::uint32_t SEED = 20'240'601;

/// The number of commands: PELMO_SOAK_COMMANDS, or a million.
long long command_count() {
    const char* text = std::getenv("PELMO_SOAK_COMMANDS");
    if (text == nullptr || *text == '\0') return 1'000'000;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 0) {
        std::fprintf(stderr, "PELMO_SOAK_COMMANDS=%s: give a number of commands from 0 up\n", text);
        std::exit(2);
    }
    return value;
}

/// Answers the questions commands ask with the reply queued for them, and with ^G when none is.
class ReplyTerminal : public NullTerminal {
public:
    int read_byte() override {
        if (replies_.empty()) return 7;
        const int c = static_cast<unsigned char>(replies_.front());
        replies_.pop_front();
        return c;
    }
    void queue(const std::string& reply) {
        replies_.insert(replies_.end(), reply.begin(), reply.end());
    }
    void drop_replies() { replies_.clear(); }

private:
    std::deque<char> replies_;
};

ReplyTerminal terminal;

/// What is measured at each end of the run.
struct Figures {
    long long peak_kb = 0;      // VmHWM
    long long resident_kb = 0;  // VmRSS
    long long arena_bytes = 0;  // the line store's blocks, handed out or kept for reuse
    long long text_bytes = 0;   // the text of every buffer, a line end counting as one byte
    long long lines = 0;
    long long line_bytes = 0;     // what the live lines take in the store: record and capacity
    long long history_bytes = 0;  // what the buffers' undo histories hold
};

Figures measure() {
    Figures f;
    f.peak_kb = proc_field("/proc/self/status", "VmHWM");
    f.resident_kb = proc_field("/proc/self/status", "VmRSS");
    f.arena_bytes = static_cast<long long>(arena_bytes_used());
    for (const Buffer* bp = editor.buffer_list; bp != nullptr; bp = bp->next) {
        if (bp->history != nullptr) f.history_bytes += static_cast<long long>(bp->history->size());
        f.line_bytes += static_cast<long long>(sizeof(Line)) + bp->header->capacity;
        for (const Line* lp = bp->header->next(); lp != bp->header; lp = lp->next()) {
            f.text_bytes += lp->used + 1;
            f.lines += 1;
            f.line_bytes += static_cast<long long>(sizeof(Line)) + lp->capacity;
        }
    }
    return f;
}

void print(const char* when, const Figures& f) {
    std::printf(
        "%-6s peak %8lld kB  resident %8lld kB  line store %10lld B  live lines %10lld B"
        "  text %10lld B in %7lld lines  undo history %10lld B\n",
        when, f.peak_kb, f.resident_kb, f.arena_bytes, f.line_bytes, f.text_bytes, f.lines,
        f.history_bytes);
}

/// What a command does to the size of the text, mostly.
enum class Effect { GROWS, SHRINKS, KEEPS };

/// One kind of command with its share of the run.
struct Action {
    int weight;
    Effect effect;
    std::function<void(std::mt19937&)> run;
};

int key(int code) {
    return execute_key(code, FALSE, 1);
}

int key_with_argument(int code, int n) {
    return execute_key(code, TRUE, n);
}

/// A word of the test file's kind, for typing and searching.
std::string some_word(std::mt19937& random) {
    static const char* const WORDS[] = {"alpha", "tango", "zulu", "kilo", "the", "xray", "romeo"};
    return WORDS[random() % std::size(WORDS)];
}

/// Moves, edits, kills and yanks, searches, window and buffer changes: everything a session
/// does at the keyboard except files, the shell, macros and leaving.
std::vector<Action> actions() {
    const auto pick = [](std::mt19937& random, int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    return {
        {60, Effect::GROWS,   [](std::mt19937& r) { key(static_cast<int>('a' + r() % 26)); }     },
        {10, Effect::GROWS,   [](std::mt19937&) { key(' '); }                                    },
        {6,  Effect::GROWS,   [](std::mt19937&) { key(KEY_CONTROL | 'M'); }                      },
        {2,  Effect::GROWS,   [](std::mt19937&) { key(KEY_CONTROL | 'O'); }                      },
        {2,  Effect::GROWS,   [](std::mt19937&) { key(KEY_CONTROL | 'I'); }                      },
        {55, Effect::SHRINKS, [](std::mt19937&) { key(KEY_CONTROL | 'D'); }                      },
        {30, Effect::SHRINKS, [](std::mt19937&) { key(KEY_CONTROL | 'H'); }                      },
        {4,  Effect::SHRINKS,
         [pick](std::mt19937& r) { key_with_argument(KEY_CONTROL | 'D', pick(r, 1, 80)); }       },
        {4,  Effect::SHRINKS, [](std::mt19937&) { key(KEY_META | 'D'); }                         },
        {8,  Effect::SHRINKS, [](std::mt19937&) { key(KEY_CONTROL | 'K'); }                      },
        {2,  Effect::SHRINKS,
         [pick](std::mt19937& r) { key_with_argument(KEY_CONTROL | 'K', pick(r, 1, 4)); }        },
        {6,  Effect::GROWS,   [](std::mt19937&) { key(KEY_CONTROL | 'Y'); }                      },
        {3,  Effect::KEEPS,   [](std::mt19937&) { key(KEY_META | ' '); }                         },
        {2,  Effect::SHRINKS, [](std::mt19937&) { key(KEY_CONTROL | 'W'); }                      },
        {2,  Effect::KEEPS,   [](std::mt19937&) { key(KEY_META | 'W'); }                         },
        {1,  Effect::KEEPS,   [](std::mt19937&) { key(KEY_CONTROL | 'T'); }                      },
        {1,  Effect::KEEPS,   [](std::mt19937&) { key(KEY_META | 'U'); }                         },
        {1,  Effect::KEEPS,   [](std::mt19937&) { key(KEY_META | 'C'); }                         },
        {1,  Effect::SHRINKS, [](std::mt19937&) { key(KEY_CX | KEY_CONTROL | 'O'); }             },
        {40, Effect::KEEPS,   [](std::mt19937&) { key(KEY_CONTROL | 'F'); }                      },
        {30, Effect::KEEPS,   [](std::mt19937&) { key(KEY_CONTROL | 'B'); }                      },
        {30, Effect::KEEPS,   [](std::mt19937&) { key(KEY_CONTROL | 'N'); }                      },
        {30, Effect::KEEPS,   [](std::mt19937&) { key(KEY_CONTROL | 'P'); }                      },
        {10, Effect::KEEPS,   [](std::mt19937&) { key(KEY_CONTROL | 'A'); }                      },
        {10, Effect::KEEPS,   [](std::mt19937&) { key(KEY_CONTROL | 'E'); }                      },
        {10, Effect::KEEPS,   [](std::mt19937&) { key(KEY_META | 'F'); }                         },
        {10, Effect::KEEPS,   [](std::mt19937&) { key(KEY_META | 'B'); }                         },
        {3,  Effect::KEEPS,   [](std::mt19937&) { key(KEY_CONTROL | 'V'); }                      },
        {3,  Effect::KEEPS,   [](std::mt19937&) { key(KEY_META | 'V'); }                         },
        {2,  Effect::KEEPS,   [](std::mt19937&) { key(KEY_META | 'N'); }                         },
        {2,  Effect::KEEPS,   [](std::mt19937&) { key(KEY_META | 'P'); }                         },
        {2,  Effect::KEEPS,
         [pick](std::mt19937& r) { key_with_argument(KEY_META | 'G', pick(r, 1, BUFFER_LINES)); }},
        {3,  Effect::KEEPS,
         [](std::mt19937& r) {
             terminal.queue(some_word(r) + "\x1b");
             key(r() % 2 == 0 ? KEY_CONTROL | 'S' : KEY_CONTROL | 'R');
         }                                                                                       },
        {1,  Effect::KEEPS,   [](std::mt19937&) { key(KEY_CX | '2'); }                           },
        {1,  Effect::KEEPS,   [](std::mt19937&) { key(KEY_CX | '1'); }                           },
        {2,  Effect::KEEPS,   [](std::mt19937&) { key(KEY_CX | 'O'); }                           },
        {1,  Effect::KEEPS,   [](std::mt19937&) { key(KEY_CX | 'Z'); }                           },
        {1,  Effect::KEEPS,
         [](std::mt19937& r) {
             static const char* const NAMES[] = {"main", "notes", "scratch", "todo"};
             terminal.queue(std::string(NAMES[r() % std::size(NAMES)]) + "\r");
             key(KEY_CX | 'B');
         }                                                                                       },
    };
}

/// A choice by weight in which commands with the effect `damped` count a quarter.
std::discrete_distribution<std::size_t> chooser(const std::vector<Action>& kinds, Effect damped) {
    std::vector<int> weights;
    weights.reserve(kinds.size());
    for (const Action& a : kinds) weights.push_back(a.effect == damped ? a.weight / 4 : a.weight);
    return {weights.begin(), weights.end()};
}

/// The run's commands, chosen at random by weight. The text is kept near the size it started
/// with, so that the run churns it rather than growing or emptying it.
/// Runs the commands; yields the most the undo histories held, looked at every CHECK_EVERY
/// commands (they grow to their limit, then the oldest steps go).
long long run_commands(long long count, long long text_bytes) {
    constexpr long long CHECK_EVERY = 1000;
    std::mt19937 random(SEED);
    const std::vector<Action> kinds = actions();
    auto growing = chooser(kinds, Effect::SHRINKS);
    auto shrinking = chooser(kinds, Effect::GROWS);
    bool grow = true;
    long long history_peak = 0;
    for (long long i = 0; i < count; ++i) {
        if (i % CHECK_EVERY == 0) {
            const Figures now = measure();
            grow = now.text_bytes < text_bytes;
            history_peak = std::max(history_peak, now.history_bytes);
        }
        kinds[grow ? growing(random) : shrinking(random)].run(random);
        terminal.drop_replies();  // a reply a command did not take goes
        update_screen();
    }
    return std::max(history_peak, measure().history_bytes);
}

void BM_Soak(benchmark::State& state) {
    const std::string path = temp_dir().file("soak.txt");
    if (!write_test_file(path, BUFFER_LINES)) return fail(state, "cannot write the test file");
    set_terminal(terminal);
    init_editor("main");
    open_screen();
    if (load_buffer_file(path.c_str()) != TRUE) return fail(state, "cannot read the test file");
    update_screen();
    const long long commands = command_count();
    const Figures start = measure();
    long long history_peak = 0;
    for (auto _ : state) history_peak = run_commands(commands, start.text_bytes);
    const Figures end = measure();

    std::printf("\n%lld commands on a %d-line buffer\n", commands, BUFFER_LINES);
    print("start", start);
    print("end", end);
    const long long memory_growth_kb = end.peak_kb - start.peak_kb;
    const long long text_growth_kb = (end.line_bytes - start.line_bytes) / 1024;
    // The undo history is kept on purpose, up to its limit: it is not a leak. Its stores take
    // up to an eighth more than they hold: the headers and maps of their blocks, and the room of
    // steps dropped that the allocator keeps for later ones (measured: 8 %).
    const long long history_growth_kb = (history_peak - start.history_bytes) * 9 / 8 / 1024;
    const bool grew_more = memory_growth_kb > std::max(text_growth_kb, 0LL) +
                                                  std::max(history_growth_kb, 0LL) +
                                                  MEMORY_ALLOWANCE_KB;
    std::printf(
        "peak memory grew by %lld kB, the live lines' storage by %lld kB (text by %lld B), the"
        " undo history and its stores by %lld kB at most: memory grew %s than the text and its "
        "history (allowance"
        " %lld kB)\n\n",
        memory_growth_kb, text_growth_kb, end.text_bytes - start.text_bytes, history_growth_kb,
        grew_more ? "MORE" : "no more", MEMORY_ALLOWANCE_KB);
    state.counters["commands"] = static_cast<double>(commands);
    state.counters["peak_start_kB"] = static_cast<double>(start.peak_kb);
    state.counters["peak_end_kB"] = static_cast<double>(end.peak_kb);
    state.counters["text_start_B"] = static_cast<double>(start.text_bytes);
    state.counters["text_end_B"] = static_cast<double>(end.text_bytes);
    if (grew_more) fail(state, "memory grew more than the text did");
}
// One run: the figures are those of a single long session, not an average of repeats.
BENCHMARK(BM_Soak)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    return run_benchmarks(argc, argv);
}
