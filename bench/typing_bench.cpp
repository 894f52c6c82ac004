// What one typed key costs on the screen: loads a 10,000-line file, goes to line 5,000 and types
// 200 characters at the start of the line, then moves down 200 lines, running the real screen
// update after each key. Prints the bytes sent and the write calls per key, and the time per key.
// It prints figures only.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "command/main_loop.hpp"
#include "display/screen.hpp"
#include "display/terminal.hpp"
#include "edit/motion.hpp"
#include "files/file_commands.hpp"
#include "text/records.hpp"

namespace {

using namespace pelmo;

/// Counts what a terminal would be sent: bytes, and one write(2) per flush with bytes waiting.
class CountingTerminal : public Terminal {
public:
    void open() override {}
    void close() override {}
    int get_char() override { return 7; }
    void flush() override {
        if (pending_ > 0) ++writes;
        bytes += pending_;
        pending_ = 0;
    }
    bool type_ahead() override { return false; }
    long bytes = 0;
    long writes = 0;

protected:
    void put_byte(unsigned char) override { ++pending_; }

private:
    long pending_ = 0;
};

struct KeyCost {
    std::vector<long> bytes;
    std::vector<long> writes;
    double seconds = 0;
};

template <class Key>
KeyCost measure(CountingTerminal& terminal, int keys, Key key) {
    KeyCost cost;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < keys; ++i) {
        const long bytes = terminal.bytes;
        const long writes = terminal.writes;
        key();
        update_screen();
        cost.bytes.push_back(terminal.bytes - bytes);
        cost.writes.push_back(terminal.writes - writes);
    }
    cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return cost;
}

long median(std::vector<long> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void report(const char* what, const KeyCost& cost) {
    std::printf("%-26s bytes/key median %ld max %ld; writes/key max %ld; %.2f us/key\n", what,
                median(cost.bytes), *std::max_element(cost.bytes.begin(), cost.bytes.end()),
                *std::max_element(cost.writes.begin(), cost.writes.end()),
                cost.seconds * 1e6 / static_cast<double>(cost.bytes.size()));
}

}  // namespace

int main() {
    const std::string path = "/tmp/pelmo_typing_bench.txt";
    {
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 10'000; ++i) {
            std::string line = "line " + std::to_string(i) + " ";
            while (line.size() < 59) line += "words and more words ";
            line.resize(59);
            out << line << '\n';
        }
    }
    CountingTerminal terminal;
    set_terminal(terminal);
    init_editor("main");
    open_screen();
    load_buffer_file(path.c_str());
    goto_line(TRUE, 5000);
    update_screen();
    update_screen();

    report("typing at a line start:", measure(terminal, 200, [] { execute_key('x', FALSE, 1); }));
    report("cursor down:", measure(terminal, 200, [] { next_line(FALSE, 1); }));
    std::remove(path.c_str());
    return 0;
}
