#include "text/session_state.hpp"

namespace pelmo {

namespace {

// Constant-initialised, so it is there before the first module's state registers itself.
SessionReset* first_state = nullptr;

}  // namespace

SessionReset::SessionReset(Reset reset) : reset_(reset), next_(first_state) {
    first_state = this;
}

void reset_session_state() {
    for (SessionReset* state = first_state; state != nullptr; state = state->next_)
        state->reset_(*state);
}

}  // namespace pelmo
