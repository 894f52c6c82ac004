/*
 * Checks keys_to_bytes, which turns a written key script into the bytes a keyboard would send.
 * Each case pairs a script with the bytes it must give, and a second test checks that an unclosed
 * quote is refused with HarnessFailure. The table covers caret controls, the M- and FN prefixes,
 * named keys, quoted text, \xHH escapes, comments and blanks.
 */
#include "support/key_notation.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/harness_failure.hpp"

namespace pelmo::test {
namespace {

using namespace std::string_literals;

// As the cases show, blanks only separate tokens and type nothing, so "hello world" gives
// "helloworld". A # starts a comment only at the start of a token, and a token that is not well
// formed, such as a lone ^ or ^a, is typed byte for byte.
TEST(KeyNotation, TokensGiveTheirBytes) {
    const struct {
        std::string script, bytes;
    } cases[] = {
        {"^A ^? ^@ ^[ ^_",                         "\x01\x7f\x00\x1b\x1f"s                },
        {"M-< M-^V M-x",                           "\x1b<\x1b\x16\x1bx"s                  },
        {"\xC3\xA9 M-\xC3\xA9 ^X\xE4\xB8\xAD",     "\xC3\xA9\x1b\xC3\xA9\x18\xE4\xB8\xAD"s},
        {"^X^F ^XB ^X ^X^^",
         "\x18\x06\x18"s
         "B\x18\x18\x1e"s                                                                 },
        {"FNH FN^C",                               "\0H\0\x03"s                           },
        {"M-^XB",
         "\x1b\x18"s
         "B"s                                                                             },
        {"ESC RET TAB SPC BS DEL",                 "\x1b\r\t \b\x7f"s                     },
        {"<up> <down> <left> <right>",             "\0\x48\0\x50\0\x4b\0\x4d"s            },
        {"<home> <end> <pgup> <pgdn> <ins> <del>", "\0\x47\0\x4f\0\x49\0\x51\0\x52\0\x53"s},
        {"<c-left> <c-right> <c-pgup> <c-pgdn>",   "\0\x73\0\x74\0\x84\0\x76"s            },
        {"hello world",                            "helloworld"s                          },
        {"\"a b\" \"say \\\"hi\\\" \\\\\"",        "a bsay \"hi\" \\"s                    },
        {"\"\"x",                                  "x"s                                   },
        {"\\x00 \\xfF \\x1B",                      "\0\xff\x1b"s                          },
        {"# a comment ^A\nx # another\n  y",       "xy"s                                  },
        {"a#b ^ M- FN FNORD ^a ^x ^XBC \\x1",      "a#b^M-FNFNORD^a^x^XBC\\x1"s           },
        {"  \t\n ",                                ""s                                    },
    };
    for (const auto& c : cases) EXPECT_EQ(keys_to_bytes(c.script), c.bytes) << c.script;
}

TEST(KeyNotation, UnclosedQuoteFails) {
    EXPECT_THROW(keys_to_bytes("\"abc"), HarnessFailure);
}

}  // namespace
}  // namespace pelmo::test
