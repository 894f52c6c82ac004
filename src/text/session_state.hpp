// State that lasts one editing session, from the editor's start to its release. A module keeps
// all of its own in one struct wrapped in `SessionState`, private to the module; releasing the
// editor puts every such struct back to its first value, so that no reset can be forgotten and
// a session started after it (as the tests start many in one process) finds nothing left over.
#pragma once

namespace pelmo {

/// Puts the state of every module back to the value it had when the program started.
void reset_session_state();

/// The link that lets `reset_session_state` reach each module's state.
class SessionReset {
public:
    SessionReset(const SessionReset&) = delete;
    SessionReset& operator=(const SessionReset&) = delete;

protected:
    using Reset = void (*)(SessionReset& state);
    explicit SessionReset(Reset reset);
    ~SessionReset() = default;

private:
    friend void reset_session_state();

    Reset reset_;
    SessionReset* next_;
};

/// A module's session state: a `State` that starts value-initialised and is reset to that.
template <class State>
class SessionState final : private SessionReset {
public:
    SessionState() : SessionReset(&reset) {}
    State* operator->() { return &state_; }
    State& operator*() { return state_; }

private:
    static void reset(SessionReset& state) { static_cast<SessionState&>(state).state_ = State{}; }

    State state_{};
};

}  // namespace pelmo
