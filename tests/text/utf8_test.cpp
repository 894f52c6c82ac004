/*
 * Checks the UTF-8 decoder and the backward step. Each well-formed sequence decodes to one code
 * point of its own length. An overlong, surrogate, out-of-range, truncated or broken sequence, or
 * a stray continuation byte, gives its first byte as the code, with length 1 and valid false.
 * Stepping back with previous_char_start must land on exactly the starts that stepping forward
 * with decode_utf8 finds.
 */
#include "text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmo {
namespace {

// Reinterprets the string's bytes as unsigned so that the decoder sees values above 0x7F as such.
const unsigned char* bytes(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

TEST(Utf8, EachWellFormedSequenceIsOneCharacterAndEveryOtherByteOneByItself) {
    const struct {
        const char* what;
        std::string text;
        char32_t code;
        int length;
        bool valid;
    } cases[] = {
        {"ASCII",              "a",                U'a',          1, true },
        {"2 bytes",            "\xC3\xA9",         U'\u00E9',     2, true },
        {"2 bytes, the first", "\xC2\x80",         U'\u0080',     2, true },
        {"3 bytes",            "\xE2\x82\xAC",     U'\u20AC',     3, true },
        {"3 bytes, the last",  "\xEF\xBF\xBF",     U'\uFFFF',     3, true },
        {"4 bytes",            "\xF0\x9F\x98\x80", U'\U0001F600', 4, true },
        {"4 bytes, the last",  "\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4, true },
        {"overlong 2",         "\xC0\xAF",         0xC0,          1, false},
        {"overlong 2 by C1",   "\xC1\xBF",         0xC1,          1, false},
        {"overlong 3",         "\xE0\x80\xAF",     0xE0,          1, false},
        {"overlong 4",         "\xF0\x80\x80\xAF", 0xF0,          1, false},
        {"surrogate",          "\xED\xA0\x80",     0xED,          1, false},
        {"beyond U+10FFFF",    "\xF4\x90\x80\x80", 0xF4,          1, false},
        {"F5 lead",            "\xF5\x80\x80\x80", 0xF5,          1, false},
        {"stray continuation", "\x80z",            0x80,          1, false},
        {"truncated 3",        "\xE2\x82",         0xE2,          1, false},
        {"broken by ASCII",
         "\xE2"
         "a\xAC",                                  0xE2,          1, false},
        {"FF",                 "\xFF",             0xFF,          1, false},
    };
    for (const auto& c : cases) {
        const Utf8Char got = decode_utf8(bytes(c.text), static_cast<int>(c.text.size()));
        EXPECT_EQ(got.code, c.code) << c.what;
        EXPECT_EQ(got.length, c.length) << c.what;
        EXPECT_EQ(got.valid, c.valid) << c.what;
    }
}

TEST(Utf8, StepsBackOverTheCharactersThatStepsForwardFinds) {
    // ASCII, é, a stray continuation byte, €, a lone lead, an emoji, a truncated sequence.
    const std::string text =
        "a\xC3\xA9\xA9\xE2\x82\xAC\xF0"
        "b\xF0\x9F\x98\x80\xE2\x82";
    // Forward steps: 'a' at 0, a two-byte letter at 1, the stray byte at 3, three bytes at 4, the
    // lone lead at 7, 'b' at 8, four bytes at 9, then each byte of the truncated tail by itself at
    // 13 and 14.
    std::vector<int> starts;
    for (int at = 0; at < static_cast<int>(text.size());) {
        starts.push_back(at);
        at += decode_utf8(bytes(text) + at, static_cast<int>(text.size()) - at).length;
    }
    EXPECT_EQ(starts, (std::vector<int>{0, 1, 3, 4, 7, 8, 9, 13, 14}));
    std::vector<int> back;
    // Each backward step is inserted at the front, so the list comes out in forward order for the
    // comparison.
    for (int at = static_cast<int>(text.size()); at > 0;) {
        at = previous_char_start(bytes(text), at);
        back.insert(back.begin(), at);
    }
    EXPECT_EQ(back, starts);
}

}  // namespace
}  // namespace pelmo
