/*
 * Turns a test's key script into the bytes the editor reads. keys_to_bytes splits the script into
 * blanks, comments, quoted texts and bare tokens. Each token is tried first as a named key, then
 * as a \xHH byte, then as an editor key name with M-, ^X and FN prefixes, and is otherwise typed
 * as it stands. Only an unclosed quote ends in a harness failure.
 */
#include "support/key_notation.hpp"

#include <cctype>
#include <optional>
#include <string_view>

#include "support/harness_failure.hpp"
#include "text/utf8.hpp"

namespace pelmo::test {

namespace {

struct NamedKey {
    std::string_view name;
    std::string_view bytes;
};

using namespace std::string_view_literals;

// Looked up first with exact matching, so "ESC" or "RET" is sent as a key rather than typed as
// letters.
constexpr NamedKey NAMED_KEYS[] = {
    {"ESC",       "\x1b"sv  },
    {"RET",       "\r"sv    },
    {"TAB",       "\t"sv    },
    {"SPC",       " "sv     },
    {"BS",        "\b"sv    },
    {"DEL",       "\x7f"sv  },
    {"<up>",      "\0\x48"sv},
    {"<down>",    "\0\x50"sv},
    {"<left>",    "\0\x4b"sv},
    {"<right>",   "\0\x4d"sv},
    {"<home>",    "\0\x47"sv},
    {"<end>",     "\0\x4f"sv},
    {"<pgup>",    "\0\x49"sv},
    {"<pgdn>",    "\0\x51"sv},
    {"<ins>",     "\0\x52"sv},
    {"<del>",     "\0\x53"sv},
    {"<c-left>",  "\0\x73"sv},
    {"<c-right>", "\0\x74"sv},
    {"<c-pgup>",  "\0\x84"sv},
    {"<c-pgdn>",  "\0\x76"sv},
};

/// Whether `name` is one character of several bytes, as UTF-8 writes it.
bool is_one_utf8_character(std::string_view name) {
    if (name.empty()) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    const Utf8Char ch = decode_utf8(bytes, static_cast<int>(name.size()));
    // The decoded length must cover the whole name, so two characters such as "éé" are not taken
    // as one.
    return ch.valid && ch.length > 1 && static_cast<std::size_t>(ch.length) == name.size();
}

/// The bytes of a plain or control character written as the editor names it: "x", "é" or "^X".
std::optional<std::string> character_bytes(std::string_view name) {
    if (name.size() == 1 || is_one_utf8_character(name)) return std::string(name);
    if (name.size() != 2 || name[0] != '^') return std::nullopt;
    if (name[1] == '?') return std::string(1, '\x7f');
    // Only '@' to '_' can follow the caret. "^X" gives 'X' - '@' = 24, "^@" gives 0, and a
    // lowercase "^x" is rejected.
    if (name[1] < '@' || name[1] > '_') return std::nullopt;
    return std::string(1, static_cast<char>(name[1] - '@'));
}

/// The bytes of a key name: "M-", then "^X", then "FN", then a character.
std::optional<std::string> key_name_bytes(std::string_view name) {
    std::string prefix;
    // Each prefix is taken only if more than two bytes remain, so "^X" alone is a control
    // character, while "^XB" is 24 followed by 'B' and "M-^V" is ESC followed by 22. The prefixes
    // are tried in this fixed order, so "^XM-a" is not parsed.
    if (name.size() > 2 && name.starts_with("M-")) {
        prefix += '\x1b';
        name.remove_prefix(2);
    }
    if (name.size() > 2 && name.starts_with("^X")) {
        prefix += '\x18';
        name.remove_prefix(2);
    }
    if (name.size() > 2 && name.starts_with("FN")) {
        prefix += '\0';
        name.remove_prefix(2);
    }
    std::optional<std::string> character = character_bytes(name);
    // If the rest is not one character, the token as a whole is not a key name and is typed as it
    // stands.
    if (!character) return std::nullopt;
    return prefix + *character;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string token_bytes(std::string_view token) {
    for (const NamedKey& key : NAMED_KEYS) {
        if (token == key.name) return std::string(key.bytes);
    }
    // Exactly four bytes with two hex digits of either case; "\x4" or "\xG1" falls through to be
    // typed as it stands.
    if (token.size() == 4 && token.starts_with("\\x") && hex_value(token[2]) >= 0 &&
        hex_value(token[3]) >= 0) {
        return std::string(1, static_cast<char>(hex_value(token[2]) * 16 + hex_value(token[3])));
    }
    if (std::optional<std::string> bytes = key_name_bytes(token)) return *bytes;
    return std::string(token);
}

bool is_space(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

/// Reads the quoted text starting at `i` (on the opening quote); leaves `i` after the closing one.
std::string quoted_text(const std::string& script, std::size_t& i) {
    std::string text;
    for (++i; i < script.size(); ++i) {
        char c = script[i];
        if (c == '"') {
            ++i;
            return text;
        }
        if (c == '\\' && i + 1 < script.size() && (script[i + 1] == '"' || script[i + 1] == '\\')) {
            c = script[++i];
        }
        text.push_back(c);
    }
    // Reached when the script ends before a closing quote; harness_failure does not return.
    harness_failure("key script: a quoted text has no closing '\"'");
}

}  // namespace

// Only a '#' or '"' at the start of a token is special; inside a bare token both are typed. A bare
// token runs to the next blank, while a quoted text ends at its closing quote, so in "ab"c the c
// starts a new token.
std::string keys_to_bytes(const std::string& script) {
    std::string bytes;
    std::size_t i = 0;
    while (i < script.size()) {
        if (is_space(script[i])) {
            ++i;
        } else if (script[i] == '#') {
            while (i < script.size() && script[i] != '\n') ++i;
        } else if (script[i] == '"') {
            bytes += quoted_text(script, i);
        } else {
            const std::size_t start = i;
            while (i < script.size() && !is_space(script[i])) ++i;
            bytes += token_bytes(std::string_view(script).substr(start, i - start));
        }
    }
    return bytes;
}

}  // namespace pelmo::test
