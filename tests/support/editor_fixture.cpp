/*
 * Helpers that set up and inspect editor state for tests. They reset the editor onto a scripted
 * terminal, replace a buffer's lines by linking them in directly, and read lines or the kill
 * buffer back as strings. A PrintTo overload lets gtest print FileFormat values in failures, for
 * example "{CR LF, last line unended}".
 */
#include "support/editor_fixture.hpp"

#include <cstring>

#include "command/main_loop.hpp"
#include "display/screen.hpp"
#include "text/history.hpp"
#include "text/kill.hpp"
#include "text/line.hpp"

namespace pelmo::test {

void reset_editor(ScriptTerminal& terminal) {
    // Whatever an earlier test left, settings and the kill buffer too, goes.
    release_editor();
    set_terminal(terminal);
    init_editor("main");
    open_screen();
}

void set_buffer_lines(const std::vector<std::string>& lines) {
    Buffer* bp = editor.current_buffer;
    Line* header = bp->header;
    while (header->next() != header) line_free(header->next());
    for (const std::string& text : lines) {
        Line* line = line_alloc(static_cast<int>(text.size()));
        std::memcpy(line->text(), text.data(), text.size());
        // Linking before the header appends, so lines keep their order.
        link_line_before(line, header);
    }
    // Every window on this buffer is moved to the first new line, and its mark is cleared, because
    // the lines they pointed at were freed. With no lines, the dot lands on the header.
    for (Window* wp = editor.window_list; wp != nullptr; wp = wp->next) {
        if (wp->buffer != bp) continue;
        wp->top_line = header->next();
        wp->dot = {header->next(), 0};
        wp->mark = {nullptr, 0};
    }
    bp->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
    // The lines were linked in, not edited in: they are where the buffer's history starts.
    if (bp->history != nullptr) bp->history->restart(static_cast<int>(lines.size()));
}

std::vector<std::string> buffer_lines(const Buffer* bp) {
    std::vector<std::string> lines;
    for (const Line* lp = bp->header->next(); lp != bp->header; lp = lp->next()) {
        lines.push_back(line_text(lp));
    }
    return lines;
}

// Counting stops at the header, so an index past the last line, or equal to the line count, gives
// the header. An index of zero or less gives the first line.
Line* nth_line(int index) {
    Line* header = editor.current_buffer->header;
    Line* lp = header->next();
    while (index-- > 0 && lp != header) lp = lp->next();
    return lp;
}

std::string line_text(const Line* line) {
    return std::string(reinterpret_cast<const char*>(line->text()),
                       static_cast<std::size_t>(line->used));
}

std::string kill_text() {
    std::string text;
    // kill_char_at returns a negative value past the end of the kill buffer, which ends the loop.
    for (int i = 0, ch; (ch = kill_char_at(i)) >= 0; ++i) text.push_back(static_cast<char>(ch));
    return text;
}

void set_kill_text(const std::string& text) {
    // The kill buffer is cleared first, so the text replaces it rather than adding to it.
    kill_clear();
    for (char c : text) kill_append(static_cast<unsigned char>(c));
}

}  // namespace pelmo::test

namespace pelmo {

void PrintTo(const FileFormat& format, std::ostream* out) {
    *out << "{" << (format.crlf_line_ends ? "CR LF" : "LF")
         << (format.last_line_ended ? "" : ", last line unended") << (format.end_mark ? ", ^Z" : "")
         << "}";
}

}  // namespace pelmo
