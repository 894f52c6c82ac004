// How fast a big file loads and what it costs in memory: writes a file of 1,000,000 lines of
// 60 bytes, reads it once through the file layer alone and once into a buffer as start-up does,
// and prints the time, the read system calls and the peak memory. It prints figures only.
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

long long read_calls() {
    return proc_field("/proc/self/io", "syscr");
}
long long peak_kb() {
    return proc_field("/proc/self/status", "VmHWM");
}

/// Every line through the file layer alone, into the file commands' 256-byte buffer.
void time_file_layer(const std::string& path) {
    const long long calls = read_calls();
    const auto start = std::chrono::steady_clock::now();
    long long lines = 0;
    long long bytes = 0;
    if (file_open_read(path.c_str()) == FILE_OK) {
        unsigned char text[256];
        int length = 0;
        for (int status;
             (status = file_read_line(text, 256, length)) == FILE_OK || status == FILE_LONG_LINE;) {
            ++lines;
            bytes += length;
        }
        file_close();
    }
    const double took = seconds_since(start);
    std::printf("file layer alone:   %.3f s, %lld lines, %lld text bytes, %.0f MB/s, %lld reads\n",
                took, lines, bytes, static_cast<double>(bytes) / took / 1e6, read_calls() - calls);
}

void time_load(const std::string& path) {
    const long long peak_before = peak_kb();
    const long long calls = read_calls();
    const auto start = std::chrono::steady_clock::now();
    // As start-up reads the first file named on the command line.
    char buffer_name[BUFFER_NAME_SIZE];
    buffer_name_from_path(buffer_name, path.c_str());
    copy_text(editor.current_buffer->name, BUFFER_NAME_SIZE, buffer_name);
    const int result = load_buffer_file(path.c_str());
    const double took = seconds_since(start);
    const long long reads = read_calls() - calls;

    // Walking every line is what going to the last line or searching to it cannot avoid.
    const auto walk_start = std::chrono::steady_clock::now();
    long long lines = 0;
    const Line* header = editor.current_buffer->header;
    for (const Line* lp = header->next(); lp != header; lp = lp->next()) ++lines;
    const double walk = seconds_since(walk_start);
    const long long peak = peak_kb();
    std::printf("load_buffer_file:   %.3f s, result %d, %lld lines, %.2f us per line, %lld reads\n",
                took, result, lines, took * 1e6 / static_cast<double>(lines), reads);
    std::printf("walk of all lines:  %.1f ms\n", walk * 1e3);
    std::printf("peak memory:        VmHWM %lld kB (%lld kB before loading)\n", peak, peak_before);
    std::printf(
        "per line:           %.1f bytes peak, %.1f bytes added by loading, %.1f bytes of "
        "line store\n",
        static_cast<double>(peak) * 1024 / static_cast<double>(lines),
        static_cast<double>(peak - peak_before) * 1024 / static_cast<double>(lines),
        static_cast<double>(arena_bytes_used()) / static_cast<double>(lines));
}

}  // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = argc > 1 ? argv[1] : tmp != nullptr ? tmp : "/tmp";
    std::string path = dir + "/pelmo-load-bench-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        std::perror(path.c_str());
        return 1;
    }
    close(fd);
    if (!write_test_file(path)) {
        std::fprintf(stderr, "%s: cannot write the test file\n", path.c_str());
        unlink(path.c_str());
        return 1;
    }
    std::printf("test file:          %s, %d lines of %d bytes, %lld bytes\n", path.c_str(),
                LINE_COUNT, LINE_BYTES, static_cast<long long>(LINE_COUNT) * LINE_BYTES);

    static NullTerminal terminal;
    set_terminal(terminal);
    init_editor("main");
    open_screen();
    update_screen();

    time_file_layer(path);
    time_load(path);
    unlink(path.c_str());
    return 0;
}
