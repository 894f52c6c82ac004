// Chooses UTF-8 text or byte text for a test, as the locale does for the editor, and puts the
// byte text of the other tests back afterwards.
#pragma once

namespace pelmo::test {

class TextKind {
public:
    explicit TextKind(bool utf8);
    ~TextKind();
    TextKind(const TextKind&) = delete;
    TextKind& operator=(const TextKind&) = delete;
};

}  // namespace pelmo::test
