#include "host/session_end.hpp"

#include <cstdlib>

namespace pelmo {

volatile std::sig_atomic_t hangup_signal = 0;

namespace {

EmergencySaveHooks hooks;

}  // namespace

void set_emergency_save_hooks(const EmergencySaveHooks& given) {
    hooks = given;
}

const EmergencySaveHooks& emergency_save_hooks() {
    return hooks;
}

void end_by_signal(int signal_number) {
    std::signal(signal_number, SIG_DFL);
    // Within a signal handler the signal is blocked: it must end the process now, not on return.
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    std::raise(signal_number);
    // Only a signal the editor cannot take gets here: the status still tells what ended it.
    std::_Exit(128 + signal_number);
}

}  // namespace pelmo
