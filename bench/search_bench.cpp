// How fast search and replace run over a big buffer. The test file gets a marker on its last line
// only and the word "needle" on every 10th line; the marker is searched for forward from the
// start and backward from the start of the last line, letters folded and EXACT, next to
// grep -c -F (and -i) on the same file, and then every needle is replaced. A folded search in
// UTF-8 text for a pattern beyond ASCII shows what comparing by character costs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <clocale>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "command/main_loop.hpp"
#include "display/screen.hpp"
#include "display/terminal.hpp"
#include "files/file_commands.hpp"
#include "search/replace.hpp"
#include "search/search.hpp"
#include "text/characters.hpp"
#include "text/records.hpp"

extern char** environ;

namespace {

using namespace pelmo;
using namespace pelmo::bench;

constexpr int NEEDLE_EVERY = 10;
constexpr const char* MARKER = "walrus-marker";
constexpr const char* NEEDLE = "needle";
// No test line holds it, so replacing it back restores the buffer.
constexpr const char* PIN = "pin";

/// Answers every prompt with ESC, so the commands take the remembered strings, and keeps what
/// was written since the last `clear` to read the message back.
class BenchTerminal : public Terminal {
public:
    void open() override {}
    void close() override {}
    int read_byte() override { return 27; }
    void flush() override {}
    bool byte_waiting() override { return false; }
    std::string output;

protected:
    void put_byte(unsigned char byte) override { output.push_back(static_cast<char>(byte)); }
};

BenchTerminal terminal;

/// The test file's lines, with the needle starting every 10th line and the marker the last
/// one; both stand in front of a blank, so they meet no word.
bool write_marked_file(const std::string& path) {
    const int lines = line_count();
    return write_test_file(path, lines, [lines](int i, std::string& line) {
        const std::string first = i == lines ? MARKER : i % NEEDLE_EVERY == 5 ? NEEDLE : "";
        if (!first.empty()) line.replace(0, first.size() + 1, first + ' ');
    });
}

/// The marked file, written when first asked for; empty when it could not be.
const std::string& test_file() {
    static const std::string path = [] {
        std::string name = temp_dir().file("marked.txt");
        return write_marked_file(name) ? name : std::string();
    }();
    return path;
}

/// The editor with the marked file in its buffer, set up when first asked for.
bool editor_ready() {
    static const bool ready = [] {
        if (test_file().empty()) return false;
        set_terminal(terminal);
        init_editor("main");
        open_screen();
        update_screen();
        return load_buffer_file(test_file().c_str()) == TRUE;
    }();
    return ready;
}

void put_dot(Line* line) {
    editor.current_window->dot = {line, 0};
}

/// One search command over the whole buffer: forward from its start to the marker on the last
/// line, or backward from the start of that line through every line before it, which ends in
/// "Not found". The marker must be found forward and not backward.
void BM_SearchMarker(benchmark::State& state, bool forward, bool exact) {
    if (!editor_ready()) {
        fail(state, "cannot load the test file");
        return;
    }
    Buffer* bp = editor.current_buffer;
    bp->modes = exact ? MODE_EXACT : 0;
    copy_text(editor.search_pattern, PATTERN_SIZE, MARKER);
    for (auto _ : state) {
        terminal.output.clear();
        put_dot(forward ? bp->header->next() : bp->header->prev());
        const int result = forward ? search_forward(FALSE, 1) : search_reverse(FALSE, 1);
        if (result != (forward ? TRUE : FALSE) ||
            editor.current_window->dot.line != bp->header->prev()) {
            fail(state, "the search did not end where it should");
            break;
        }
    }
    state.counters["lines"] = line_count();
}
BENCHMARK_CAPTURE(BM_SearchMarker, forward_folded, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchMarker, forward_exact, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchMarker, reverse_folded, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchMarker, reverse_exact, false, true)->Unit(benchmark::kMillisecond);

/// A folded search in UTF-8 text for a pattern with a letter beyond ASCII, which compares a
/// character at a time: forward through the whole buffer, which does not hold it.
void BM_SearchUtf8Folded(benchmark::State& state) {
    if (!editor_ready() || std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
        fail(state, "cannot load the test file or take the C.UTF-8 locale");
        return;
    }
    set_utf8_text(true);
    Buffer* bp = editor.current_buffer;
    bp->modes = 0;
    copy_text(editor.search_pattern, PATTERN_SIZE, "WALRUS-MARK\xC3\x89R");
    for (auto _ : state) {
        put_dot(bp->header->next());
        if (search_forward(FALSE, 1) != FALSE) {
            fail(state, "the search found what is not there");
            break;
        }
    }
    set_utf8_text(false);
    std::setlocale(LC_CTYPE, "C");
    state.counters["lines"] = line_count();
}
BENCHMARK(BM_SearchUtf8Folded)->Unit(benchmark::kMillisecond);

/// Runs grep with its output thrown away; yields the CPU time it used, -1 when it failed.
double run_grep(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    rusage usage{};
    int status = -1;
    if (posix_spawnp(&pid, "grep", &actions, nullptr, argv.data(), environ) == 0) {
        wait4(pid, &status, 0, &usage);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    const auto seconds = [](timeval t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/// grep counting the marker's lines; its CPU time, which the benchmark's own CPU column cannot
/// see, is the counter grep_cpu_ms.
void BM_Grep(benchmark::State& state, bool folded) {
    const std::string& path = test_file();
    std::vector<std::string> words = {"grep", "-c", "-F", MARKER, path};
    if (folded) words.insert(words.begin() + 3, "-i");
    double cpu = 0;
    for (auto _ : state) {
        const double took = path.empty() ? -1 : run_grep(words);
        if (took < 0) {
            fail(state, "grep did not find the marker");
            break;
        }
        cpu += took;
    }
    using benchmark::Counter;
    state.counters["grep_cpu_ms"] = Counter(cpu * 1e3, Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(BM_Grep, fixed, false)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Grep, fixed_folded, true)->UseRealTime()->Unit(benchmark::kMillisecond);

/// The count in the message "N susbstitutions" the last replace wrote; -1 when there is none.
long long replaced_count() {
    const std::string& out = terminal.output;
    const std::size_t word = out.rfind(" susbstitutions");
    if (word == std::string::npos) return -1;
    std::size_t start = word;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(out[start - 1])) != 0) --start;
    return start == word ? -1 : std::atoll(out.c_str() + start);
}

/// Replaces every occurrence of `from` by `to`, from the first line; the number replaced.
long long replace_all(const char* from, const char* to) {
    copy_text(editor.search_pattern, PATTERN_SIZE, from);
    copy_text(editor.replace_pattern, PATTERN_SIZE, to);
    put_dot(editor.current_buffer->header->next());
    terminal.output.clear();
    return replace_string(FALSE, 1) == TRUE ? replaced_count() : -1;
}

/// Every needle replaced by "pin"; putting them back is not timed.
void BM_ReplaceAllNeedles(benchmark::State& state) {
    if (!editor_ready()) {
        fail(state, "cannot load the test file");
        return;
    }
    editor.current_buffer->modes = 0;
    const long long needles = (line_count() + NEEDLE_EVERY - 5) / NEEDLE_EVERY -
                              (line_count() % NEEDLE_EVERY == 5 ? 1 : 0);
    for (auto _ : state) {
        const long long count = replace_all(NEEDLE, PIN);
        state.PauseTiming();
        const bool restored = count == needles && replace_all(PIN, NEEDLE) == needles;
        state.ResumeTiming();
        if (!restored) {
            fail(state, "the replace did not take every needle");
            break;
        }
    }
    state.counters["replaced"] = static_cast<double>(needles);
}
BENCHMARK(BM_ReplaceAllNeedles)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return pelmo::bench::run_benchmarks(argc, argv);
}
