// What the benchmarks share: a terminal that swallows the screen, the size and writer of the big
// test file and the private directory it lives in, the /proc figures they report, a way to time
// work in a fresh process, as start-up meets it, and a main whose status tells a failure.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <type_traits>

#include "display/terminal.hpp"
#include "text/records.hpp"

namespace pelmo::bench {

/// A terminal that swallows the screen: the figures are about the file, not the display.
class NullTerminal : public Terminal {
public:
    void open() override {}
    void close() override {}
    int read_byte() override { return 7; }  // ^G: a question would be answered no
    void flush() override {}
    bool byte_waiting() override { return false; }

protected:
    void put_byte(unsigned char) override {}
};

/// Counts what a terminal would be sent: bytes, and one write(2) per flush with bytes waiting.
class CountingTerminal : public Terminal {
public:
    void open() override {}
    void close() override {}
    int read_byte() override { return key; }
    void flush() override {
        if (pending_ > 0) ++writes;
        bytes += pending_;
        pending_ = 0;
    }
    bool byte_waiting() override { return false; }
    long bytes = 0;
    long writes = 0;
    int key = 7;  // what every key read is: ^G answers a question no

protected:
    void put_byte(unsigned char) override { ++pending_; }

private:
    long pending_ = 0;
};

inline constexpr int LINE_BYTES = 60;  // 59 bytes of text and the LF

/// Lines of the big test file: PELMO_BENCH_LINES, or 1,000,000 as in the harness's big file.
/// A value that is not a whole number from 1 up ends the program with a message: a figure
/// taken on some other size than the one asked for would mislead.
inline int line_count() {
    static const int count = [] {
        const char* text = std::getenv("PELMO_BENCH_LINES");
        if (text == nullptr || *text == '\0') return 1'000'000;
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(text, &end, 10);
        if (errno != 0 || *end != '\0' || value < 1 || value > INT_MAX) {
            std::fprintf(stderr, "PELMO_BENCH_LINES=%s: give a number of lines from 1 to %d\n",
                         text, INT_MAX);
            std::exit(2);
        }
        return static_cast<int>(value);
    }();
    return count;
}

/// Lower-case words separated by blanks, exactly LINE_BYTES - 1 bytes.
inline std::string text_line(unsigned& seed) {
    static constexpr const char* WORDS[] = {
        "alpha",  "bravo",  "charlie", "delta", "echo",    "foxtrot", "golf",   "hotel",
        "india",  "juliet", "kilo",    "lima",  "mike",    "nov",     "oscar",  "papa",
        "quebec", "romeo",  "sierra",  "tango", "uniform", "victor",  "whisky", "xray",
        "yankee", "zulu",   "a",       "an",    "the",     "of"};
    std::string line;
    while (line.size() < LINE_BYTES - 1) {
        seed = seed * 1103515245u + 12345u;
        if (!line.empty()) line += ' ';
        line += WORDS[(seed >> 16) % std::size(WORDS)];
    }
    line.resize(LINE_BYTES - 1);
    if (line.back() == ' ') line.back() = 'z';
    return line;
}

/// A file of `lines` lines of LINE_BYTES bytes each, LF-ended; `mark`, when given, may change
/// each line (numbered from 1) before it is written.
inline bool write_test_file(const std::string& path, int lines,
                            const std::function<void(int, std::string&)>& mark = {}) {
    std::ofstream out(path, std::ios::binary);
    std::string block;
    unsigned seed = 1;
    for (int i = 1; i <= lines; ++i) {
        std::string line = text_line(seed);
        if (mark) mark(i, line);
        block += line;
        block += '\n';
        if (block.size() >= (1 << 20)) {
            out << block;
            block.clear();
        }
    }
    out << block;
    return static_cast<bool>(out.flush());
}

/// A private directory under $TMPDIR (or /tmp) for the test files; it goes, with all in it,
/// when the program ends normally.
class TempDir {
public:
    TempDir() {
        const char* tmp = std::getenv("TMPDIR");
        path_ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/pelmo-bench-XXXXXX";
        if (mkdtemp(path_.data()) == nullptr) {
            std::perror(path_.c_str());
            std::exit(1);
        }
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const char* name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

/// The directory every benchmark of the program keeps its files in, made when first asked for.
inline const TempDir& temp_dir() {
    static const TempDir dir;
    return dir;
}

/// Lines of a buffer, not counting its header.
inline long long count_lines(const Buffer* bp) {
    long long lines = 0;
    for (const Line* lp = bp->header->next(); lp != bp->header; lp = lp->next()) ++lines;
    return lines;
}

/// A "Name: value" field of a /proc file as a number (kB for memory), -1 when absent.
inline long long proc_field(const char* file, const char* name) {
    std::ifstream in(file);
    std::string line;
    const std::size_t length = std::strlen(name);
    while (std::getline(in, line)) {
        if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ':') {
            return std::atoll(line.c_str() + length + 1);
        }
    }
    return -1;
}

inline long long read_calls() {
    return proc_field("/proc/self/io", "syscr");
}
inline long long write_calls() {
    return proc_field("/proc/self/io", "syscw");
}
inline long long peak_kb() {
    return proc_field("/proc/self/status", "VmHWM");
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// The CPU time this process has used.
inline double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

inline bool benchmark_failed = false;

/// Ends a benchmark with `why`, and the program with a failure status once all have run: a
/// benchmark that cannot do its work must not pass unnoticed where only the status is read.
inline void fail(benchmark::State& state, const char* why) {
    state.SkipWithError(why);
    benchmark_failed = true;
}

/// The program's main: runs the benchmarks its options pick; 1 when an option or a benchmark
/// failed.
inline int run_benchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return benchmark_failed ? 1 : 0;
}

/// The pipe a child started by run_in_child reports through.
inline int child_report_fd = -1;

/// Ends a child started by run_in_child, handing `figures` to the parent.
template <class Figures>
[[noreturn]] void report_from_child(const Figures& figures) {
    const bool sent =
        write(child_report_fd, &figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
    _exit(sent ? 0 : 1);
}

/// Runs `work` in a forked process: when the parent has not started the editor, the child meets
/// an empty line store as start-up does, and its peak memory is its own. `work` ends with
/// report_from_child; false when the child gave no figures.
template <class Figures, class Work>
bool run_in_child(Figures& figures, Work work) {
    static_assert(std::is_trivially_copyable_v<Figures>);
    int fds[2];
    if (pipe(fds) != 0) return false;
    // Whatever is buffered would otherwise be written twice, once by the child.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        child_report_fd = fds[1];
        work();
        _exit(1);
    }
    close(fds[1]);
    ssize_t got = -1;
    if (pid > 0) {
        do got = read(fds[0], &figures, sizeof figures);
        while (got < 0 && errno == EINTR);
    }
    close(fds[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) != pid) return false;
    return pid > 0 && got == static_cast<ssize_t>(sizeof figures) && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

}  // namespace pelmo::bench
