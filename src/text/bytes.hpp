// Rules about single bytes of text that several parts of the editor apply alike.
#pragma once

namespace pelmo {

/// A space or a tab: what separates words, tokens and indentation.
inline bool is_blank(unsigned char c) {
    return c == ' ' || c == '\t';
}

}  // namespace pelmo
