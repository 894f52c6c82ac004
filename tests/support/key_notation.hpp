// The notation of scripted keys. Whitespace separates tokens and is no key; a token starting
// with '#' comments out the rest of its line. A token that is a whole key name as the editor
// writes it (^A, ^?, M-<, M-^V, ^X^F, ^XB, FNH, FN^C, M-é) sends that key's bytes: M- is ESC, ^X
// is byte 24, FN is byte 0 followed by the rest, and a character of several bytes is its UTF-8. ESC
// RET TAB SPC BS DEL and <up> <down> <left> <right> <home> <end> <pgup> <pgdn> <ins> <del> <c-left>
// <c-right> <c-pgup> <c-pgdn> are named keys, the extended ones sent as 0 and the PC scan code.
// \xHH is one raw byte. "a b" types its text (\" and \\ inside). Any other token is typed as it
// stands.
#pragma once

#include <string>

namespace pelmo::test {

/// The bytes a script sends; a malformed script is a harness failure.
std::string keys_to_bytes(const std::string& script);

}  // namespace pelmo::test
