// What saving a big buffer costs next to copying its file. Loads 1,000,000 lines of 60 bytes
// into a buffer and saves it with save_buffer_to_file three ways: to a new file, over that file
// (a temporary renamed over it), and through a second hard link (written in place). Each save
// ends with its data on the disk. Then times /bin/cp of the written file followed by
// `sync FILE`, which puts the copy's data on the disk too. It prints figures only.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

constexpr int ROUNDS = 3;

long long write_calls() {
    return proc_field("/proc/self/io", "syscw");
}

long long file_size(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}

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

void time_save(const char* what, const std::string& path) {
    const long long calls = write_calls();
    const auto start = std::chrono::steady_clock::now();
    const int result = save_buffer_to_file(path.c_str());
    const double took = seconds_since(start);
    const long long size = file_size(path);
    std::printf("save, %-22s %.3f s, result %d, %lld bytes, %.0f MB/s, %lld writes\n", what, took,
                result, size, static_cast<double>(size) / took / 1e6, write_calls() - calls);
}

void time_copy(const std::string& from, const std::string& to) {
    const double copy = time_program("/bin/cp", from, to);
    const double sync = time_program("/bin/sync", to, "");
    const long long size = file_size(to);
    if (copy < 0 || sync < 0) {
        std::printf("cp:                         could not run /bin/cp or /bin/sync FILE\n");
        return;
    }
    std::printf(
        "cp, then sync FILE:         %.3f s (cp %.3f s + sync %.3f s), %lld bytes, %.0f MB/s\n",
        copy + sync, copy, sync, size, static_cast<double>(size) / (copy + sync) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(argc > 1         ? argv[1]
                                  : tmp != nullptr ? tmp
                                                   : "/tmp") +
                      "/pelmo-save-bench-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) {
        std::perror(dir.c_str());
        return 1;
    }
    const std::string source = dir + "/source.txt";
    const std::string saved = dir + "/saved.txt";
    const std::string second_name = dir + "/second-name.txt";
    const std::string copy = dir + "/copy.txt";
    if (!write_test_file(source)) {
        std::fprintf(stderr, "%s: cannot write the test file\n", source.c_str());
        return 1;
    }

    static NullTerminal terminal;
    set_terminal(terminal);
    init_editor("main");
    open_screen();
    const auto start = std::chrono::steady_clock::now();
    load_buffer_file(source.c_str());
    std::printf("buffer:                     %d lines of %d bytes, loaded in %.3f s\n", LINE_COUNT,
                LINE_BYTES, seconds_since(start));

    // The disk's speed varies from run to run, so each figure is taken a few times.
    for (int round = 1; round <= ROUNDS; ++round) {
        std::printf("round %d\n", round);
        for (const std::string& path : {saved, second_name, copy}) unlink(path.c_str());
        time_save("to a new file:", saved);
        time_save("over that file:", saved);
        link(saved.c_str(), second_name.c_str());
        time_save("in place (2 links):", saved);
        time_copy(saved, copy);
    }

    for (const std::string& path : {source, saved, second_name, copy}) unlink(path.c_str());
    rmdir(dir.c_str());
    return 0;
}
