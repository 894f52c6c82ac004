// What the file benchmarks share: a terminal that swallows the screen, a big test file of
// word-like lines, and the clock and /proc figures they print.
#pragma once

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "display/terminal.hpp"

namespace pelmo::bench {

/// A terminal that swallows the screen: the figures are about the file, not the display.
class NullTerminal : public Terminal {
public:
    void open() override {}
    void close() override {}
    int get_char() override { return 7; }  // ^G: a question would be answered no
    void flush() override {}
    bool type_ahead() override { return false; }

protected:
    void put_byte(unsigned char) override {}
};

inline constexpr int LINE_COUNT = 1'000'000;
inline constexpr int LINE_BYTES = 60;  // 59 bytes of text and the LF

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

/// A file of LINE_COUNT lines of LINE_BYTES bytes each, LF-ended; `mark`, when given, may
/// change each line (numbered from 1) before it is written.
inline bool write_test_file(const std::string& path,
                            const std::function<void(int, std::string&)>& mark = {}) {
    std::ofstream out(path, std::ios::binary);
    std::string block;
    unsigned seed = 1;
    for (int i = 1; i <= LINE_COUNT; ++i) {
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

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace pelmo::bench
