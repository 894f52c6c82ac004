// How fast search and replace run over a big buffer: writes a file of 1,000,000 lines of 60
// bytes of lower-case words with a marker on the last line only and the word "needle" on every
// 10th line, loads it, and times finding the marker (forward from the start and backward from
// the end, letters folded and EXACT) next to grep -c -F (and -i) on the same file, then
// replacing all 100,000 needles. It prints figures only.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "command/main_loop.hpp"
#include "display/screen.hpp"
#include "display/terminal.hpp"
#include "files/file_commands.hpp"
#include "search/replace.hpp"
#include "search/search.hpp"
#include "text/records.hpp"

extern char** environ;

namespace {

using namespace pelmo;
using namespace pelmo::bench;

constexpr int NEEDLE_EVERY = 10;
constexpr const char* MARKER = "walrus-marker";
constexpr const char* NEEDLE = "needle";
constexpr int RUNS = 5;

/// Answers every prompt with ESC, so the commands take the remembered strings, and keeps what
/// was written since the last `clear` to read the message back.
class BenchTerminal : public Terminal {
public:
    void open() override {}
    void close() override {}
    int get_char() override { return 27; }
    void flush() override {}
    bool type_ahead() override { return false; }
    std::string output;

protected:
    void put_byte(unsigned char byte) override { output.push_back(static_cast<char>(byte)); }
};

/// The shared test file's lines, with the needle starting every 10th line and the marker the
/// last one; both stand in front of a blank, so they meet no word.
bool write_marked_file(const std::string& path) {
    return write_test_file(path, [](int i, std::string& line) {
        const std::string first = i == LINE_COUNT ? MARKER : i % NEEDLE_EVERY == 5 ? NEEDLE : "";
        if (!first.empty()) line.replace(0, first.size() + 1, first + ' ');
    });
}

/// The CPU time this process has used: on a busy machine it counts only the work itself.
double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Timing {
    double wall = 1e9;
    double cpu = 1e9;
};

/// The best wall-clock and CPU times of RUNS runs, after one run to warm up; `run` yields the
/// CPU time it used.
template <class Run>
Timing best_time(Run run) {
    run();
    Timing best;
    for (int i = 0; i < RUNS; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu = run();
        best.wall = std::min(best.wall, seconds_since(start));
        best.cpu = std::min(best.cpu, cpu);
    }
    return best;
}

/// Runs grep with its output thrown away; yields the CPU time it used.
double run_grep(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    rusage usage{};
    if (posix_spawnp(&pid, "grep", &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        wait4(pid, &status, 0, &usage);
    }
    posix_spawn_file_actions_destroy(&actions);
    const auto seconds = [](timeval t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void put_dot(Line* line) {
    editor.current_window->dot_line = line;
    editor.current_window->dot_offset = 0;
}

/// Times one search command over the whole buffer: forward from its start to the marker on
/// the last line, or backward from the start of that line through every line before it, which
/// ends in "Not found". The marker must be found forward and not backward.
Timing time_search(bool forward, bool exact) {
    Buffer* bp = editor.current_buffer;
    bp->modes = exact ? MODE_EXACT : 0;
    copy_text(editor.search_pattern, PATTERN_SIZE, MARKER);
    int result = FALSE;
    const Timing took = best_time([&] {
        put_dot(forward ? bp->header->next() : bp->header->prev());
        const double cpu = cpu_seconds();
        result = forward ? search_forward(FALSE, 1) : search_reverse(FALSE, 1);
        return cpu_seconds() - cpu;
    });
    if (result != (forward ? TRUE : FALSE) ||
        editor.current_window->dot_line != bp->header->prev()) {
        std::printf("  (the search did not end where it should)\n");
    }
    return took;
}

void compare_searches(const std::string& path) {
    const Timing grep_exact = best_time([&] {
        return run_grep({"grep", "-c", "-F", MARKER, path});
    });
    const Timing grep_folded = best_time([&] {
        return run_grep({"grep", "-c", "-F", "-i", MARKER, path});
    });
    std::printf(
        "marker \"%s\" on the last line; forward from the first line, reverse from the last\n"
        "line's start; best of %d runs after one to warm up\n",
        MARKER, RUNS);
    std::printf("%-34s %21s %21s %13s\n", "", "pelmo wall / CPU", "grep wall / CPU",
                "ratio by CPU");
    const struct {
        const char* name;
        bool forward, exact;
        Timing grep;
    } rows[] = {
        {"forward, folded  (grep -c -F -i)", true,  false, grep_folded},
        {"forward, EXACT   (grep -c -F)",    true,  true,  grep_exact },
        {"reverse, folded  (grep -c -F -i)", false, false, grep_folded},
        {"reverse, EXACT   (grep -c -F)",    false, true,  grep_exact },
    };
    for (const auto& row : rows) {
        const Timing took = time_search(row.forward, row.exact);
        std::printf("%-34s %6.1f / %6.1f ms %6.1f / %6.1f ms %12.2fx\n", row.name, took.wall * 1e3,
                    took.cpu * 1e3, row.grep.wall * 1e3, row.grep.cpu * 1e3,
                    took.cpu / row.grep.cpu);
    }
}

void time_replace(BenchTerminal& terminal) {
    Buffer* bp = editor.current_buffer;
    bp->modes = 0;
    copy_text(editor.search_pattern, PATTERN_SIZE, NEEDLE);
    copy_text(editor.replace_pattern, PATTERN_SIZE, "pin");
    put_dot(bp->header->next());
    terminal.output.clear();
    const auto start = std::chrono::steady_clock::now();
    const double cpu = cpu_seconds();
    const int result = replace_string(FALSE, 1);
    const double took_cpu = cpu_seconds() - cpu;
    const double took = seconds_since(start);
    // The count stands just before the message's last word.
    const std::string& out = terminal.output;
    const std::size_t word = out.rfind(" susbstitutions");
    std::size_t count = word == std::string::npos ? out.size() : word;
    while (count > 0 && std::isdigit(static_cast<unsigned char>(out[count - 1])) != 0) --count;
    std::printf("replace all %d needles with pin: %.1f ms wall, %.1f ms CPU, result %d, \"%s\"\n",
                LINE_COUNT / NEEDLE_EVERY, took * 1e3, took_cpu * 1e3, result,
                out.substr(count, word == std::string::npos ? 0 : word + 15 - count).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = argc > 1 ? argv[1] : tmp != nullptr ? tmp : "/tmp";
    std::string path = dir + "/pelmo-search-bench-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        std::perror(path.c_str());
        return 1;
    }
    close(fd);
    if (!write_marked_file(path)) {
        std::fprintf(stderr, "%s: cannot write the test file\n", path.c_str());
        unlink(path.c_str());
        return 1;
    }
    std::printf("test file: %s, %d lines of %d bytes, %lld bytes\n", path.c_str(), LINE_COUNT,
                LINE_BYTES, static_cast<long long>(LINE_COUNT) * LINE_BYTES);

    static BenchTerminal terminal;
    set_terminal(terminal);
    init_editor("main");
    open_screen();
    update_screen();
    if (load_buffer_file(path.c_str()) != TRUE) {
        std::fprintf(stderr, "%s: cannot load the test file\n", path.c_str());
        unlink(path.c_str());
        return 1;
    }

    compare_searches(path);
    time_replace(terminal);
    unlink(path.c_str());
    return 0;
}
