/*
 * Switches LC_CTYPE and the editor's text kind together for one test, then puts both back to byte
 * text; if the locale cannot be set, the test stops.
 */
#include "support/text_kind.hpp"

#include <clocale>

#include "support/harness_failure.hpp"
#include "text/characters.hpp"

namespace pelmo::test {

TextKind::TextKind(bool utf8) {
    if (std::setlocale(LC_CTYPE, utf8 ? "C.UTF-8" : "C") == nullptr)
        harness_failure("the C.UTF-8 locale is missing");
    set_utf8_text(utf8);
}

TextKind::~TextKind() {
    std::setlocale(LC_CTYPE, "C");
    set_utf8_text(false);
}

}  // namespace pelmo::test
