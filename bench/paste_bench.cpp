// How long a paste of 10,000 lines takes: the whole editor runs on a terminal that delivers the
// paste as the tty does (extended key 200, the text, extended key 201), and the time from the
// first byte until the editor asks for the next key, the screen drawn, is printed. It prints
// figures only.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "command/main_loop.hpp"
#include "display/terminal.hpp"
#include "text/records.hpp"

namespace {

using namespace pelmo;
using Clock = std::chrono::steady_clock;

constexpr int PASTED_LINES = 10'000;

class PasteTerminal : public Terminal {
public:
    explicit PasteTerminal(std::string paste) : script_(std::move(paste)) {
        paste_end_ = script_.size();
        script_ +=
            "\x1b"
            "1\x18\x03";  // ESC 1 ^X^C: leave at once
    }
    void open() override {}
    void close() override {}
    int get_char() override {
        if (position_ == 0) start_ = Clock::now();
        if (position_ == paste_end_) report();
        if (position_ >= script_.size()) std::exit(0);
        return static_cast<unsigned char>(script_[position_++]);
    }
    void flush() override {}
    bool type_ahead() override { return false; }

protected:
    void put_byte(unsigned char) override { ++bytes_; }

private:
    void report() const {
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        int lines = 0;
        const Line* header = editor.current_buffer->header;
        for (const Line* lp = header->next(); lp != header; lp = lp->next()) ++lines;
        std::printf(
            "paste of %d lines: %.1f ms until the next key is read (%d lines in the "
            "buffer, %ld bytes to the screen)\n",
            PASTED_LINES, seconds * 1e3, lines, bytes_);
    }

    std::string script_;
    std::size_t position_ = 0;
    std::size_t paste_end_ = 0;
    Clock::time_point start_;
    long bytes_ = 0;
};

}  // namespace

int main() {
    std::string paste("\0\xc8", 2);
    for (int i = 0; i < PASTED_LINES; ++i) {
        paste += "pasted line " + std::to_string(i) + "\twith a tab and some more words to it\r";
    }
    paste += std::string("\0\xc9", 2);
    static PasteTerminal terminal(paste);
    set_terminal(terminal);
    char name[] = "pelmo";
    char* argv[] = {name, nullptr};
    editor_main(1, argv);
}
