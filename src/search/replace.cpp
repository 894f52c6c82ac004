// Replacing every match of the search string from the dot to the end of the buffer by the
// replacement string, with or without a question at each match.
#include "search/replace.hpp"

#include <cstring>
#include <string>

#include "command/main_loop.hpp"
#include "display/long_work.hpp"
#include "display/message.hpp"
#include "display/screen.hpp"
#include "display/terminal.hpp"
#include "edit/motion.hpp"
#include "search/search.hpp"
#include "text/line.hpp"

namespace pelmo {

namespace {

constexpr int QUERY_BUDGET = 26;
constexpr const char* HELP_TEXT =
    "(Y)es, (N)o, (!)Do the rest, (^G)Abort, (.)Abort back, (?)Help: ";

/// Where the command began, as a line number and an offset. Every match lies at or after it, so
/// the text before it never changes, but the line that held it may be joined into another or
/// replaced when a replacement joins lines; its number stays.
struct StartPosition {
    int line_number = 0;
    int offset = 0;
};

StartPosition remember_start() {
    const Window* wp = editor.current_window;
    const Line* header = editor.current_buffer->header;
    StartPosition start{0, wp->dot.offset};
    for (const Line* lp = header->next(); lp != wp->dot.line; lp = lp->next()) {
        ++start.line_number;
    }
    return start;
}

void return_to_start(StartPosition start) {
    Line* header = editor.current_buffer->header;
    Line* lp = header->next();
    for (int i = 0; i < start.line_number && lp != header; ++i) lp = lp->next();
    Window* wp = editor.current_window;
    wp->dot.line = lp;
    // An empty last line that held the start goes when the line end after it is replaced.
    wp->dot.offset = lp == header ? 0 : start.offset;
    wp->redraw |= REDRAW_MOVE;
}

/// Whether the match of `length` characters at the dot takes the last line's end. Deleting
/// leaves that line end in place, so the same match would be found after the replacement
/// again and again: such a match is the last one replaced.
bool match_ends_buffer(int length) {
    const Window* wp = editor.current_window;
    const Line* header = editor.current_buffer->header;
    int offset = wp->dot.offset;
    for (const Line* lp = wp->dot.line; lp != header; lp = lp->next(), offset = 0) {
        const int rest = lp->used - offset + 1;  // the line's rest and its end
        if (length <= rest) return length == rest && lp->next() == header;
        length -= rest;
    }
    return false;
}

/// Inserts the replacement at the dot, each LF as a line break; false when memory ran out.
bool insert_replacement(const char* text) {
    for (;;) {
        const char* line_end = std::strchr(text, '\n');
        const std::size_t run = line_end == nullptr ? std::strlen(text) : line_end - text;
        if (insert_text(reinterpret_cast<const unsigned char*>(text), static_cast<int>(run)) !=
            TRUE) {
            return false;
        }
        if (line_end == nullptr) return true;
        if (insert_newline() != TRUE) return false;
        text = line_end + 1;
    }
}

std::string query_prompt() {
    char search[rendered_size(QUERY_BUDGET)];
    char replacement[rendered_size(QUERY_BUDGET)];
    render_pattern(editor.search_pattern, search, QUERY_BUDGET);
    render_pattern(editor.replace_pattern, replacement, QUERY_BUDGET);
    return std::string("Replace '") + search + "' with '" + replacement + "'? ";
}

enum class Answer { REPLACE, SKIP, REPLACE_REST, ABORT_BACK, ABORT };

/// Asks at the keyboard what to do with the match at the dot. The answer is read raw: it is
/// neither taken from nor recorded into a keyboard macro.
Answer ask_about_match(const std::string& prompt) {
    write_message(prompt.c_str());
    for (;;) {
        update_screen();
        const int answer = term().get_char();
        write_message("");
        switch (answer) {
            case 'y':
            case ' ': return Answer::REPLACE;
            case 'n': return Answer::SKIP;
            case '!': return Answer::REPLACE_REST;
            case '.': return Answer::ABORT_BACK;
            case 7:
            case SESSION_ENDED: return Answer::ABORT;
            default: term().beep(); [[fallthrough]];
            case '?': write_message(HELP_TEXT);
        }
    }
}

}  // namespace

int replace_matches(bool query, int f, int n) {
    if (in_view_mode()) return refuse_in_view();
    if (f != FALSE && n < 0) return FALSE;
    const int result =
        prompt_for_pattern(query ? "Query replace" : "Replace", editor.search_pattern);
    if (result != TRUE) return result;
    // No replacement at all is accepted: each match is then deleted.
    if (prompt_for_pattern("with", editor.replace_pattern) == ABORT) return ABORT;
    const int search_length = static_cast<int>(std::strlen(editor.search_pattern));
    const std::string prompt = query_prompt();
    const StartPosition start = remember_start();
    int visited = 0;
    int replaced = 0;
    LongWork work("Replacing", "matches", 0);
    while ((f == FALSE || visited < n) &&
           scan_forward(editor.search_pattern, STOP_AT_MATCH_START)) {
        // While it asks, the user answers every match; after "!" only ^G stops it.
        if (!query && !work.go_on(visited)) return ABORT;
        ++visited;
        if (query) {
            switch (ask_about_match(prompt)) {
                case Answer::REPLACE: break;
                case Answer::SKIP: forward_character(FALSE, 1); continue;
                case Answer::REPLACE_REST: query = false; break;
                case Answer::ABORT_BACK: return_to_start(start); [[fallthrough]];
                case Answer::ABORT: write_message("Aborted!"); return FALSE;
            }
        }
        const bool last = match_ends_buffer(search_length);
        if (delete_chars(search_length, false) != TRUE) {
            write_message("ERROR while deleteing");
            return FALSE;
        }
        if (!insert_replacement(editor.replace_pattern)) {
            write_message("Out of memory while inserting");
            return FALSE;
        }
        ++replaced;
        if (last) break;
    }
    write_message("%d susbstitutions", replaced);
    return TRUE;
}

int replace_string(int f, int n) {
    return replace_matches(false, f, n);
}

int query_replace_string(int f, int n) {
    return replace_matches(true, f, n);
}

}  // namespace pelmo
