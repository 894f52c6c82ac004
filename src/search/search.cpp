// Searching for a literal string in either direction. A line end reads as one LF, so a pattern
// may span lines. The scans jump through each line's text with a vectorised byte search to the
// places where the pattern's first two (or last two) bytes stand, and compare only there; which
// match they find is exactly what comparing at every position would find. In UTF-8 text a match
// is made of whole characters, and when letters fold a pattern with characters beyond ASCII is
// compared a character at a time instead.
#include "search/search.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "command/prompts.hpp"
#include "display/message.hpp"
#include "text/characters.hpp"

namespace pelmo {

namespace {

constexpr unsigned char LF = '\n';
constexpr int ESC = 27;
constexpr int PROMPT_BUDGET = 40;

/// What each byte compares as: itself, or when folding with a-z turned into A-Z.
using FoldTable = std::array<unsigned char, 256>;

constexpr FoldTable make_fold_table(bool fold) {
    FoldTable table{};
    for (int c = 0; c < 256; ++c) {
        table[static_cast<std::size_t>(c)] =
            static_cast<unsigned char>(fold && c >= 'a' && c <= 'z' ? c - 0x20 : c);
    }
    return table;
}

constexpr FoldTable EXACT_TABLE = make_fold_table(false);
constexpr FoldTable FOLDED_TABLE = make_fold_table(true);

const FoldTable& fold_table() {
    return (editor.current_window->buffer->modes & MODE_EXACT) != 0 ? EXACT_TABLE : FOLDED_TABLE;
}

/// The one or two buffer bytes that match a folded pattern byte: an upper-case letter has its
/// lower-case twin when folding.
struct ByteChoice {
    unsigned char a = 0, b = 0;
};

/// Where a match may stand in a line's text: a byte of `anchor` (the pattern's first byte when
/// scanning forward, its last when scanning backward) and, when `paired`, right after it
/// (forward) or right before it (backward) a byte of `neighbour`. Requiring the pair passes over
/// most of the places a frequent letter alone would stop at.
struct Candidates {
    ByteChoice anchor;
    ByteChoice neighbour;
    bool paired = false;
};

/// A pattern ready for scanning: its bytes as the fold table turns them, and when it is
/// compared by character, its characters as `folded` turns them.
struct PreparedPattern {
    const FoldTable* fold = nullptr;
    unsigned char text[PATTERN_SIZE] = {};
    int length = 0;
    Candidates forward;
    Candidates backward;
    // UTF-8 text and a byte from 0x80 up in the pattern: a byte match may cut a character.
    bool whole_characters = false;
    bool by_character = false;
    char32_t characters[PATTERN_SIZE] = {};
    int character_count = 0;
    // By character: the offset of the pattern's first ASCII byte other than a line end, -1 when
    // there is none, and the bytes it matches.
    int ascii_anchor = -1;
    Candidates anchored;
};

/// Above every code point: a byte that is no character of UTF-8 text compares as this plus the
/// byte, so that it matches only itself.
constexpr char32_t LONE_BYTE = 0x110000;

/// What a character of UTF-8 text compares as when letters fold: an ASCII letter as its capital,
/// as in byte text, and any other letter as its upper case when that takes as many bytes (so
/// that a match is always as long as the pattern).
char32_t folded(const Utf8Char& ch) {
    if (ch.code < 0x80) return FOLDED_TABLE[ch.code];
    if (!ch.valid) return LONE_BYTE + ch.code;
    const char32_t upper = upper_case(ch.code);
    unsigned char bytes[4];
    return encode_utf8(upper, bytes) == ch.length ? upper : ch.code;
}

ByteChoice matching_bytes(const FoldTable& fold, unsigned char c) {
    const bool twin = &fold == &FOLDED_TABLE && c >= 'A' && c <= 'Z';
    return {c, twin ? static_cast<unsigned char>(c + 0x20) : c};
}

/// A neighbour that is a line end lies outside the text, so such a pair is not required.
Candidates candidates(const PreparedPattern& p, int anchor, int neighbour) {
    const bool paired = p.length > 1 && p.text[neighbour] != LF;
    return {matching_bytes(*p.fold, p.text[anchor]),
            paired ? matching_bytes(*p.fold, p.text[neighbour]) : ByteChoice{}, paired};
}

PreparedPattern prepare(const char* pattern) {
    PreparedPattern p;
    p.fold = &fold_table();
    p.length = static_cast<int>(strnlen(pattern, PATTERN_SIZE - 1));
    for (int i = 0; i < p.length; ++i) {
        p.text[i] = (*p.fold)[static_cast<unsigned char>(pattern[i])];
    }
    p.forward = candidates(p, 0, 1);
    p.backward = candidates(p, p.length - 1, p.length - 2);
    p.whole_characters = utf8_text() && std::any_of(p.text, p.text + p.length,
                                                    [](unsigned char c) { return c >= 0x80; });
    p.by_character = p.whole_characters && p.fold == &FOLDED_TABLE;
    // The anchor lies on the line where the match starts: before any line end.
    bool seek_anchor = true;
    for (int i = 0; p.by_character && i < p.length;) {
        const Utf8Char ch = char_at(p.text, p.length, i);
        p.characters[p.character_count++] = folded(ch);
        if (seek_anchor && ch.code < 0x80) {
            seek_anchor = false;
            if (ch.code != LF) {
                p.ascii_anchor = i;
                p.anchored = {matching_bytes(FOLDED_TABLE, p.text[i]), {}, false};
            }
        }
        i += ch.length;
    }
    return p;
}

#if defined(__SSE2__)
// A line's text starts on a 16-byte boundary of the line store and its capacity is a multiple of
// 16, so an aligned 16-byte load that starts below the used length stays inside the line's block.
static_assert(sizeof(Line) % 16 == 0 && ARENA_UNIT % 16 == 0);

/// Bit i set when byte i of the aligned block at `at` is one of `choice`.
inline unsigned block_hits(const unsigned char* at, ByteChoice choice) {
    const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i a = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(choice.a)));
    const __m128i b = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(choice.b)));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(a, b)));
}

/// The first candidate offset in [from, to) of `text`, or -1. When paired, `to` is below the
/// used length, so every neighbour read is text.
inline int find_candidate(const unsigned char* text, int from, int to, const Candidates& c) {
    if (from >= to) return -1;
    const auto neighbours = [&](int block) {
        return c.paired ? block_hits(text + block, c.neighbour) : 0xFFFFu;
    };
    int block = from & ~15;
    unsigned anchors = block_hits(text + block, c.anchor) & (0xFFFFu << (from - block));
    unsigned near = neighbours(block);
    for (;;) {
        // The neighbour of the block's last byte is the next block's first.
        const unsigned next = block + 16 <= to ? neighbours(block + 16) : 0;
        const unsigned found = anchors & ((near >> 1) | (next << 15));
        if (found != 0) {
            const int at = block + __builtin_ctz(found);
            return at < to ? at : -1;
        }
        block += 16;
        if (block >= to) return -1;
        anchors = block_hits(text + block, c.anchor);
        near = next;
    }
}

/// The last candidate offset in [0, to) of `text`, or -1.
inline int find_candidate_reverse(const unsigned char* text, int to, const Candidates& c) {
    if (to <= 0) return -1;
    const auto neighbours = [&](int block) {
        return c.paired ? block_hits(text + block, c.neighbour) : 0xFFFFu;
    };
    int block = (to - 1) & ~15;
    unsigned anchors = block_hits(text + block, c.anchor) & (0xFFFFu >> (16 - (to - block)));
    unsigned near = neighbours(block);
    for (;;) {
        // The neighbour of the block's first byte is the previous block's last; the first byte
        // of the text has none.
        const unsigned previous = block > 0 ? neighbours(block - 16) : c.paired ? 0 : 0xFFFFu;
        const unsigned found = anchors & ((near << 1) | (previous >> 15));
        if (found != 0) return block + 31 - __builtin_clz(found);
        if (block == 0) return -1;
        block -= 16;
        anchors = block_hits(text + block, c.anchor);
        near = previous;
    }
}
#else
inline bool is_choice(unsigned char byte, ByteChoice choice) {
    return byte == choice.a || byte == choice.b;
}

inline int find_candidate(const unsigned char* text, int from, int to, const Candidates& c) {
    for (int at = from; at < to; ++at) {
        if (is_choice(text[at], c.anchor) && (!c.paired || is_choice(text[at + 1], c.neighbour))) {
            return at;
        }
    }
    return -1;
}

inline int find_candidate_reverse(const unsigned char* text, int to, const Candidates& c) {
    for (int at = to - 1; at >= 0; --at) {
        if (is_choice(text[at], c.anchor) &&
            (!c.paired || (at > 0 && is_choice(text[at - 1], c.neighbour)))) {
            return at;
        }
    }
    return -1;
}
#endif

/// Whether a character of `line` starts at `offset`, or the line ends there.
bool at_character_start(const Line* line, int offset) {
    if (offset == 0 || offset >= line->used) return true;
    const int before = char_start_before(line->text(), offset);
    return before + char_at(line->text(), line->used, before).length == offset;
}

/// Whether the match from `start` to `end` is made of whole characters.
bool whole(const PreparedPattern& p, Position start, Position end) {
    return !p.whole_characters || (at_character_start(start.line, start.offset) &&
                                   at_character_start(end.line, end.offset));
}

/// Compares the pattern's characters with the text's from `at` on; `end` becomes the position
/// after the match and `last` that of its last character.
bool match_characters(const PreparedPattern& p, const Line* header, Position at, Position& end,
                      Position& last) {
    for (int i = 0; i < p.character_count; ++i) {
        if (at.line == header) return false;
        last = at;
        if (at.offset == at.line->used) {
            if (p.characters[i] != LF) return false;
            at = {at.line->next(), 0};
            continue;
        }
        const Utf8Char ch = char_at(at.line->text(), at.line->used, at.offset);
        if (folded(ch) != p.characters[i]) return false;
        at.offset += ch.length;
    }
    end = at;
    return true;
}

/// The first match, compared by character, at or after `from` on `line` up to `limit`; -1
/// when none starts there. With `nearest_last`, the last such match instead of the first.
int match_in_line(const PreparedPattern& p, Line* line, int from, int limit, bool nearest_last) {
    const Line* header = editor.current_buffer->header;
    const int used = line->used;
    Position end;
    Position last;
    const auto match_at = [&](int start) {
        return start >= from && start <= limit && at_character_start(line, start) &&
               match_characters(p, header, {line, start}, end, last);
    };
    // The pattern's first ASCII character stands as many bytes into every match as into the
    // pattern: the fast scans find its places, and only they are compared.
    const int anchor = p.ascii_anchor;
    if (anchor >= 0 && !nearest_last) {
        for (int k = from + anchor; (k = find_candidate(line->text(), k, used, p.anchored)) >= 0;
             ++k) {
            if (match_at(k - anchor)) return k - anchor;
        }
        return -1;
    }
    if (anchor >= 0) {
        for (int k = std::min(limit + anchor + 1, used);
             (k = find_candidate_reverse(line->text(), k, p.anchored)) >= anchor;) {
            if (match_at(k - anchor)) return k - anchor;
        }
        return -1;
    }
    // Else every character is a place to compare at.
    int found = -1;
    for (int k = from; k <= limit;) {
        if (match_characters(p, header, {line, k}, end, last)) {
            if (!nearest_last) return k;
            found = k;
        }
        if (k == used) break;
        k += char_at(line->text(), used, k).length;
    }
    return found;
}

/// The first match at or after `from`, compared by character.
bool find_forward_by_character(const PreparedPattern& p, Position from, Position& start,
                               Position& end) {
    Line* header = editor.current_buffer->header;
    int offset = from.offset;
    for (Line* lp = from.line; lp != header; lp = lp->next(), offset = 0) {
        const int k = match_in_line(p, lp, offset, lp->used, false);
        if (k >= 0) {
            Position last;
            start = {lp, k};
            return match_characters(p, header, start, end, last);
        }
    }
    return false;
}

/// The match, compared by character, whose end is the nearest at or before `scan`; `scan`
/// moves onto its last character. A match takes as many bytes as the pattern, so it is the
/// one that starts nearest before the pattern's length back from `scan`.
bool find_backward_by_character(const PreparedPattern& p, Position& scan, Position& start) {
    Line* header = editor.current_buffer->header;
    Position latest = scan;
    for (int left = p.length; left > 0;) {
        if (latest.offset >= left) {
            latest.offset -= left;
            break;
        }
        left -= latest.offset + 1;  // back over the previous line's end
        latest.line = latest.line->prev();
        if (latest.line == header) return false;
        latest.offset = latest.line->used;
    }
    for (Line* lp = latest.line; lp != header; lp = lp->prev()) {
        const int limit = lp == latest.line ? latest.offset : lp->used;
        const int k = match_in_line(p, lp, 0, limit, true);
        if (k >= 0) {
            Position end;
            start = {lp, k};
            return match_characters(p, header, start, end, scan);
        }
    }
    return false;
}

/// Lines read from a file lie one after another in the line store, so the lines a scan reaches
/// next are most likely just above (forward) or below (backward) the one it is at. Asking for
/// them early keeps the scan from waiting for memory at every line; a wrong guess costs nothing.
constexpr std::ptrdiff_t PREFETCH_DISTANCE = 2048;

inline void prefetch_near(const Line* line, std::ptrdiff_t distance) {
    const auto address =
        reinterpret_cast<std::uintptr_t>(line) + static_cast<std::uintptr_t>(distance);
    __builtin_prefetch(
        reinterpret_cast<const void*>(address));  // NOLINT(performance-no-int-to-ptr)
}

/// Compares the pattern from index `i` on with the text from `at` on; `end` becomes the
/// position after the match.
bool match_forward(const PreparedPattern& p, const Line* header, Position at, int i,
                   Position& end) {
    Line* lp = at.line;
    int offset = at.offset;
    while (i < p.length) {
        if (lp == header) return false;
        const unsigned char* text = lp->text();
        const int run = std::min(lp->used - offset, p.length - i);
        for (int j = 0; j < run; ++j) {
            if ((*p.fold)[text[offset + j]] != p.text[i + j]) return false;
        }
        offset += run;
        i += run;
        if (i == p.length) break;
        if (p.text[i++] != LF) return false;  // the line end
        lp = lp->next();
        offset = 0;
    }
    end = {lp, offset};
    return true;
}

/// Compares the `i` pattern characters before index `i` with the text before `at`, backwards;
/// `start` becomes the position of the first of them.
bool match_backward(const PreparedPattern& p, const Line* header, Position at, int i,
                    Position& start) {
    Line* lp = at.line;
    int offset = at.offset;
    while (i > 0) {
        const unsigned char* text = lp->text();
        const int run = std::min(offset, i);
        for (int j = 1; j <= run; ++j) {
            if ((*p.fold)[text[offset - j]] != p.text[i - j]) return false;
        }
        offset -= run;
        i -= run;
        if (i == 0) break;
        lp = lp->prev();  // back over the previous line's end
        if (lp == header) return false;
        offset = lp->used;
        if (p.text[--i] != LF) return false;
    }
    start = {lp, offset};
    return true;
}

/// The first match at or after `from`.
bool find_forward(const PreparedPattern& p, Position from, Position& start, Position& end) {
    if (p.by_character) return find_forward_by_character(p, from, start, end);
    Line* header = editor.current_buffer->header;
    int offset = from.offset;
    for (Line* lp = from.line; lp != header; lp = lp->next(), offset = 0) {
        prefetch_near(lp, PREFETCH_DISTANCE);
        const unsigned char* text = lp->text();
        const int to = lp->used - (p.forward.paired ? 1 : 0);
        for (int k = offset; (k = find_candidate(text, k, to, p.forward)) >= 0; ++k) {
            if (match_forward(p, header, {lp, k + 1}, 1, end) && whole(p, {lp, k}, end)) {
                start = {lp, k};
                return true;
            }
        }
        if (p.text[0] == LF && match_forward(p, header, {lp->next(), 0}, 1, end) &&
            whole(p, {lp, lp->used}, end)) {
            start = {lp, lp->used};
            return true;
        }
    }
    return false;
}

/// The match whose last character is the nearest before `scan`; `scan` moves onto that last
/// character, so the next call may find a match that overlaps this one.
bool find_backward(const PreparedPattern& p, Position& scan, Position& start) {
    if (p.by_character) return find_backward_by_character(p, scan, start);
    Line* header = editor.current_buffer->header;
    Line* lp = scan.line;
    int limit = scan.offset;  // on the header 0: its text is never read
    bool with_line_end = false;
    for (;;) {
        if (with_line_end && p.text[p.length - 1] == LF &&
            match_backward(p, header, {lp, lp->used}, p.length - 1, start) &&
            whole(p, start, {lp->next(), 0})) {
            scan = {lp, lp->used};
            return true;
        }
        const unsigned char* text = lp->text();
        for (int k = limit; (k = find_candidate_reverse(text, k, p.backward)) >= 0;) {
            if (match_backward(p, header, {lp, k}, p.length - 1, start) &&
                whole(p, start, {lp, k + 1})) {
                scan = {lp, k};
                return true;
            }
        }
        prefetch_near(lp, -PREFETCH_DISTANCE);
        lp = lp->prev();
        if (lp == header) return false;
        limit = lp->used;
        with_line_end = true;
    }
}

/// How a character of UTF-8 text from 0x80 up that starts `p` shows in a pattern. Some text
/// always stands before the pattern on its row, for a mark to join.
ShownChar shown_in_pattern(const char* p) {
    return shown_char(reinterpret_cast<const unsigned char*>(p), static_cast<int>(std::strlen(p)),
                      0, 1);
}

/// Whether `p` starts a mark of no width, which shows joined to the character before it.
bool joining_mark(const char* p) {
    if (static_cast<unsigned char>(*p) < 0x80 || !utf8_text()) return false;
    const ShownChar shown = shown_in_pattern(p);
    return shown.form == CharForm::TEXT && shown.width == 0;
}

/// Copies the `length` bytes of the character at `p` to `output`; both end on its last byte's
/// place and after it.
void copy_character(const char*& p, char*& output, int length) {
    std::memcpy(output, p, static_cast<std::size_t>(length));
    output += length;
    p += length - 1;
}

void move_dot(Position to) {
    Window* wp = editor.current_window;
    wp->dot = to;
    wp->redraw |= REDRAW_MOVE;
}

}  // namespace

bool render_pattern(const char* pattern, char* output, int budget) {
    for (const char* p = pattern; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == LF) {
            std::memcpy(output, "<NL>", 4);
            output += 4;
            budget -= 4;
        } else if (c < 0x20 || c == 0x7F) {
            *output++ = '^';
            *output++ = static_cast<char>(c ^ 0x40);
            budget -= 2;
        } else if (c == '%') {  // the message writer reads '%' as a directive
            *output++ = '%';
            *output++ = '%';
            budget -= 2;
        } else if (c >= 0x80 && utf8_text()) {
            const ShownChar shown = shown_in_pattern(p);
            copy_character(p, output, shown.ch.length);
            budget -= shown.width;
        } else {
            *output++ = static_cast<char>(c);
            budget -= 1;
        }
        if (budget < 4) {
            // The marks that join the last character shown go with it.
            while (joining_mark(p + 1)) {
                ++p;
                copy_character(p, output, shown_in_pattern(p).ch.length);
            }
            *output++ = '$';
            *output = '\0';
            return false;
        }
    }
    *output = '\0';
    return true;
}

int prompt_for_pattern(const char* prompt, char* pattern) {
    char shown[rendered_size(PROMPT_BUDGET)];
    render_pattern(pattern, shown, PROMPT_BUDGET);
    const std::string text = std::string(prompt) + " [" + shown + "]<ESC>: ";
    char reply[PATTERN_SIZE];
    if (read_reply(text.c_str(), reply, PATTERN_SIZE, ESC) == ABORT) return ABORT;
    // A command line's empty token comes back as TRUE; it too keeps the default.
    if (reply[0] != '\0') copy_text(pattern, PATTERN_SIZE, reply);
    return pattern[0] != '\0' ? TRUE : FALSE;
}

bool scan_forward(const char* pattern, int stop) {
    if (pattern[0] == '\0') return false;  // nothing to look for
    const PreparedPattern p = prepare(pattern);
    const Window* wp = editor.current_window;
    Position start;
    Position end;
    if (!find_forward(p, {wp->dot.line, wp->dot.offset}, start, end)) return false;
    move_dot(stop == STOP_AT_MATCH_START ? start : end);
    return true;
}

int search_forward(int f, int n) {
    if (n == 0) n = 1;
    if (n < 0) return search_reverse(f, -n);
    const int result = prompt_for_pattern("Search", editor.search_pattern);
    if (result != TRUE) return result;
    for (; n > 0; --n) {
        if (!scan_forward(editor.search_pattern, STOP_AFTER_MATCH)) {
            write_message("Not found");
            return FALSE;
        }
    }
    return TRUE;
}

int search_reverse(int f, int n) {
    if (n == 0) n = 1;
    if (n < 0) return search_forward(f, -n);
    const int result = prompt_for_pattern("Reverse search", editor.search_pattern);
    if (result != TRUE) return result;
    const PreparedPattern p = prepare(editor.search_pattern);
    const Window* wp = editor.current_window;
    // Not reset between repetitions: each looks on from the last character of the match before.
    Position scan{wp->dot.line, wp->dot.offset};
    for (; n > 0; --n) {
        Position start;
        if (!find_backward(p, scan, start)) {
            write_message("Not found");
            return FALSE;
        }
        move_dot(start);
    }
    return TRUE;
}

}  // namespace pelmo
