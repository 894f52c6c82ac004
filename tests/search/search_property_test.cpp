// The fast scans against a plain reference: on many random small buffers and patterns, both
// search commands must find the match and leave the dot exactly where comparing character by
// character at every position would.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "search/search.hpp"
#include "support/editor_fixture.hpp"
#include "support/text_kind.hpp"
#include "text/utf8.hpp"

namespace pelmo::test {
namespace {

/// The buffer as one text: every line followed by its line end. An index into it is a position;
/// the text's length is the end of the buffer (the header).
std::string buffer_text(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + '\n';
    return text;
}

/// A random case as a failure shows it.
std::string describe(const std::vector<std::string>& lines, const std::string& pattern, bool exact,
                     int dot, int n) {
    std::ostringstream description;
    description << "lines";
    for (const std::string& line : lines) description << " \"" << line << '"';
    description << ", pattern \"" << pattern << "\", exact " << exact << ", dot " << dot << ", n "
                << n;
    return description.str();
}

bool reference_match(unsigned char buffer_char, unsigned char pattern_char, bool exact) {
    auto fold = [exact](unsigned char c) {
        return !exact && c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 0x20) : c;
    };
    return fold(buffer_char) == fold(pattern_char);
}

/// One forward scan: the first match at or after `dot`; -1 when there is none.
int reference_forward(const std::string& text, const std::string& pattern, int dot, bool exact) {
    const int length = static_cast<int>(text.size());
    for (int start = dot; start < length; ++start) {
        int at = start;
        std::size_t i = 0;
        while (i < pattern.size() && at < length &&
               reference_match(static_cast<unsigned char>(text[static_cast<std::size_t>(at)]),
                               static_cast<unsigned char>(pattern[i]), exact)) {
            ++at;
            ++i;
        }
        if (i == pattern.size()) return start;
    }
    return -1;
}

struct Outcome {
    int result = 0;
    int dot = 0;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    return out << "result " << outcome.result << ", dot " << outcome.dot;
}

/// "search-forward" with argument n: n scans, each from the end of the match before.
Outcome reference_search_forward(const std::string& text, const std::string& pattern, int dot,
                                 int n, bool exact) {
    for (; n > 0; --n) {
        const int start = reference_forward(text, pattern, dot, exact);
        if (start < 0) return {FALSE, dot};
        dot = start + static_cast<int>(pattern.size());
    }
    return {TRUE, dot};
}

/// "search-reverse" with argument n, step by step: the scan position is not reset between
/// repetitions, so matches may overlap.
Outcome reference_search_reverse(const std::string& text, const std::string& pattern, int dot,
                                 int n, bool exact) {
    const auto char_at = [&text](int at) {
        return static_cast<unsigned char>(text[static_cast<std::size_t>(at)]);
    };
    const auto pattern_at = [&pattern](std::size_t i) {
        return static_cast<unsigned char>(pattern[i]);
    };
    int scan = dot;
    for (; n > 0; --n) {
        for (;;) {
            if (scan == 0) return {FALSE, dot};
            --scan;
            if (!reference_match(char_at(scan), pattern_at(pattern.size() - 1), exact)) continue;
            int copy = scan;
            bool matched = true;
            for (std::size_t i = pattern.size() - 1; i-- > 0;) {
                if (copy == 0 || !reference_match(char_at(--copy), pattern_at(i), exact)) {
                    matched = false;
                    break;
                }
            }
            if (matched) {
                dot = copy;
                break;
            }
        }
    }
    return {TRUE, dot};
}

class SearchProperty : public EditorTest {
protected:
    std::mt19937 random{20240611};

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    /// Mostly a and b in both cases, with letters from 0x80 up that never fold.
    std::string random_text(int length, bool with_line_ends) {
        static const std::string letters = "aabbABAB\xE1\xC1x";
        std::string text;
        for (int i = 0; i < length; ++i) {
            if (with_line_ends && pick(0, 4) == 0) {
                text += '\n';
            } else {
                text += letters[static_cast<std::size_t>(
                    pick(0, static_cast<int>(letters.size()) - 1))];
            }
        }
        return text;
    }

    std::vector<std::string> random_lines() {
        std::vector<std::string> lines(static_cast<std::size_t>(pick(0, 5)));
        // Lengths around the 16-byte blocks the scans read.
        for (std::string& line : lines)
            line = random_text(pick(0, 2) == 0 ? pick(0, 3) : pick(0, 40), false);
        return lines;
    }

    /// Puts the dot at `index` of the buffer's text; the end is the header.
    void put_dot(const std::vector<std::string>& lines, int index) {
        Window* wp = editor.current_window;
        std::size_t line = 0;
        while (line < lines.size() && index > static_cast<int>(lines[line].size())) {
            index -= static_cast<int>(lines[line].size()) + 1;
            ++line;
        }
        wp->dot = {nth_line(static_cast<int>(line)), line < lines.size() ? index : 0};
    }

    int dot_index() const {
        const Window* wp = editor.current_window;
        const Line* header = editor.current_buffer->header;
        int index = 0;
        for (const Line* lp = header->next(); lp != wp->dot.line; lp = lp->next()) {
            index += lp->used + 1;
        }
        return index + wp->dot.offset;
    }

    /// Runs a search command with the pattern as the prompt's default (ESC answers the prompt).
    Outcome run(int (*command)(int, int), const std::string& pattern, int n) {
        copy_text(editor.search_pattern, PATTERN_SIZE, pattern.c_str());
        terminal.add_keys("\x1b");
        const int result = command(TRUE, n);
        terminal.take_output();
        return {result, dot_index()};
    }
};

TEST_F(SearchProperty, ScansAgreeWithCharacterByCharacterReference) {
    for (int round = 0; round < 20000; ++round) {
        const std::vector<std::string> lines = random_lines();
        const std::string text = buffer_text(lines);
        const std::string pattern = random_text(pick(1, 4), true);
        const bool exact = pick(0, 1) == 1;
        const int dot = pick(0, static_cast<int>(text.size()));
        const int n = pick(1, 3);

        SCOPED_TRACE(describe(lines, pattern, exact, dot, n));

        set_buffer_lines(lines);
        editor.current_buffer->modes = exact ? MODE_EXACT : 0;

        put_dot(lines, dot);
        ASSERT_EQ(run(search_forward, pattern, n),
                  reference_search_forward(text, pattern, dot, n, exact));

        put_dot(lines, dot);
        ASSERT_EQ(run(search_reverse, pattern, n),
                  reference_search_reverse(text, pattern, dot, n, exact));

        put_dot(lines, dot);
        const int start = reference_forward(text, pattern, dot, exact);
        ASSERT_EQ(scan_forward(pattern.c_str(), STOP_AT_MATCH_START), start >= 0);
        ASSERT_EQ(dot_index(), start >= 0 ? start : dot);
    }
}

// UTF-8 text: a match is made of whole characters. With EXACT the bytes must be equal; else
// ASCII letters fold, and so do e acute and zhe, whose capitals take as many bytes, but not long
// s and dotless i, whose capitals are ASCII. Lone lead and continuation bytes stand for bytes
// that are no characters, and may join into one.
class Utf8SearchProperty : public SearchProperty {
protected:
    /// The offsets where the characters of `text` start, and its length.
    static std::vector<int> character_starts(const std::string& text) {
        std::vector<int> starts;
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        const int length = static_cast<int>(text.size());
        for (int at = 0; at < length; at += decode_utf8(bytes + at, length - at).length) {
            starts.push_back(at);
        }
        starts.push_back(length);
        return starts;
    }

    static std::vector<char32_t> folded_characters(const std::string& text) {
        std::vector<char32_t> keys;
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        const int length = static_cast<int>(text.size());
        for (int at = 0; at < length;) {
            const Utf8Char ch = decode_utf8(bytes + at, length - at);
            char32_t key = ch.valid ? ch.code : 0x110000 + ch.code;
            if (key >= 'a' && key <= 'z') key -= 0x20;
            if (key == U'é') key = U'É';
            if (key == U'ж') key = U'Ж';
            keys.push_back(key);
            at += ch.length;
        }
        return keys;
    }

    /// Whether the pattern matches the text at the character start `start`.
    static bool matches_at(const std::string& text, const std::string& pattern, int start,
                           bool exact) {
        const std::vector<int> starts = character_starts(text);
        const int end = start + static_cast<int>(pattern.size());
        if (end > static_cast<int>(text.size()) ||
            std::find(starts.begin(), starts.end(), end) == starts.end()) {
            return false;
        }
        const std::string part = text.substr(static_cast<std::size_t>(start), pattern.size());
        return exact ? part == pattern : folded_characters(part) == folded_characters(pattern);
    }

    static Outcome reference_forward(const std::string& text, const std::string& pattern, int dot,
                                     int n, bool exact) {
        const std::vector<int> starts = character_starts(text);
        for (; n > 0; --n) {
            const auto found = std::find_if(starts.begin(), starts.end(), [&](int start) {
                return start >= dot && matches_at(text, pattern, start, exact);
            });
            if (found == starts.end()) return {FALSE, dot};
            dot = *found + static_cast<int>(pattern.size());
        }
        return {TRUE, dot};
    }

    /// Each repetition looks on from the start of the last character of the match before.
    static Outcome reference_reverse(const std::string& text, const std::string& pattern, int dot,
                                     int n, bool exact) {
        const std::vector<int> starts = character_starts(text);
        const int size = static_cast<int>(pattern.size());
        int scan = dot;
        int found = dot;
        for (; n > 0; --n) {
            const auto match = std::find_if(starts.rbegin(), starts.rend(), [&](int start) {
                return start + size <= scan && matches_at(text, pattern, start, exact);
            });
            if (match == starts.rend()) return {FALSE, found};
            found = *match;
            scan = *(std::lower_bound(starts.begin(), starts.end(), found + size) - 1);
        }
        return {TRUE, found};
    }

    std::string random_utf8(int characters, bool with_line_ends) {
        static const char* const pieces[] = {"a", "A", "x", "é", "É", "ж",    "Ж",    "ſ",
                                             "S", "s", "ı", "I", "i", "\xC3", "\xA9", "\xD0"};
        std::string text;
        for (int i = 0; i < characters; ++i) {
            if (with_line_ends && pick(0, 5) == 0) {
                text += '\n';
            } else {
                text += pieces[pick(0, static_cast<int>(std::size(pieces)) - 1)];
            }
        }
        return text;
    }
};

TEST_F(Utf8SearchProperty, ScansFindWholeCharactersAsTheReferenceDoes) {
    const TextKind utf8(true);
    for (int round = 0; round < 5000; ++round) {
        std::vector<std::string> lines(static_cast<std::size_t>(pick(0, 4)));
        for (std::string& line : lines) line = random_utf8(pick(0, 12), false);
        const std::string text = buffer_text(lines);
        const std::string pattern = random_utf8(pick(1, 3), true);
        const bool exact = pick(0, 1) == 1;
        const std::vector<int> starts = character_starts(text);
        const int dot =
            starts[static_cast<std::size_t>(pick(0, static_cast<int>(starts.size()) - 1))];
        const int n = pick(1, 3);

        SCOPED_TRACE(describe(lines, pattern, exact, dot, n));

        set_buffer_lines(lines);
        editor.current_buffer->modes = exact ? MODE_EXACT : 0;
        put_dot(lines, dot);
        ASSERT_EQ(run(search_forward, pattern, n), reference_forward(text, pattern, dot, n, exact));
        put_dot(lines, dot);
        ASSERT_EQ(run(search_reverse, pattern, n), reference_reverse(text, pattern, dot, n, exact));
    }
}

}  // namespace
}  // namespace pelmo::test
