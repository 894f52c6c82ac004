// How a session ended from outside reaches the editor. The terminal's signal handlers only note
// a hangup or a termination here; the editor acts on it where every buffer is whole. For a fault,
// or a hangup whose grace ran out, the handlers cannot wait: they give the tty back and run the
// save that the editor has lent them.
#pragma once

#include <csignal>

namespace pelmo {

/// The signal (SIGHUP, SIGTERM, ...) that has asked the editor to end and has not been acted on
/// yet; 0 while none has. A terminal that stops answering counts as SIGHUP.
extern volatile std::sig_atomic_t hangup_signal;

/// What the handlers run when the process must end at once: whether a save has begun already,
/// and one attempt at saving every change with its report. Both only use what a signal handler
/// may.
struct EmergencySaveHooks {
    bool (*save_begun)() = nullptr;
    void (*save_and_report)() = nullptr;
};

void set_emergency_save_hooks(const EmergencySaveHooks& hooks);
const EmergencySaveHooks& emergency_save_hooks();

/// Ends the process as `signal_number` ends it, also from within a signal handler.
[[noreturn]] void end_by_signal(int signal_number);

}  // namespace pelmo
