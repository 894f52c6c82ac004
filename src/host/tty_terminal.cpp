#include "host/tty_terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "host/session_end.hpp"

namespace pelmo {

namespace {

constexpr int TTY_IN = STDIN_FILENO;
constexpr unsigned char ABORT_KEY = 7;  // ^G
constexpr int TTY_OUT = STDOUT_FILENO;

// While the editor draws it has the terminal's alternate screen, so that the user's shell screen
// comes back untouched, and automatic wrap at the right margin is off: a character in the last
// column of the bottom row would otherwise scroll the whole screen. The screen is taken with the
// first output after `open`, not at `open` itself: after a shell command the editor waits for
// Return in raw mode, and the command's output must stay in sight until then. Pasted text is
// asked for in brackets, so that it is inserted as text and never runs as keys.
constexpr char OPEN_SEQUENCE[] = "\033[?1049h\033[?7l\033[?2004h";
constexpr char CLOSE_SEQUENCE[] = "\033[?2004l\033[?7h\033[?1049l";

// Every signal whose default would end the process ends the editor only after its changes are
// saved and the tty is given back (take_signal). Most of them ask it to end from outside: a
// closed terminal, a shutdown, a user's kill, a timer or a real-time signal that nothing here
// expects; output that can no longer be written (SIGPIPE) is a terminal gone as well. Such a
// hangup is only noted; the changes are saved and the process ends at the next point where
// buffers are whole.
// How long a hangup waits for that point. A command that runs on (a huge repeat count, say) must
// not keep the changes unsaved until someone ends the editor for good.
constexpr unsigned HANGUP_GRACE_SECONDS = 5;

// What the signal handlers need to give the tty back, kept as plain data they may read.
termios saved_settings;
bool have_saved_settings = false;
volatile std::sig_atomic_t tty_is_raw = 0;
volatile std::sig_atomic_t screen_taken = 0;
// A resize or a hangup is noted in its flag, and a byte in the pipe wakes a wait for a key to
// see it.
volatile std::sig_atomic_t resize_signalled = 0;
int wake_pipe[2] = {-1, -1};
TtyTerminal* open_terminal = nullptr;

// Own stack for the handlers, so that a stack overflow still gets its tty restored.
alignas(16) char signal_stack[64 * 1024];

/// Only write(2) and tcsetattr(3), so a signal handler may call it.
void restore_tty_settings() {
    if (tty_is_raw == 0) return;
    if (screen_taken != 0) {
        [[maybe_unused]] const ssize_t written =
            write(TTY_OUT, CLOSE_SEQUENCE, sizeof CLOSE_SEQUENCE - 1);
        screen_taken = 0;
    }
    tcsetattr(TTY_IN, TCSADRAIN, &saved_settings);
    tty_is_raw = 0;
}

/// A fault, or a process over its CPU time, which gets little more before it is killed: the
/// process ends at once. The tty is put right, and the changes are saved as far as the state they
/// come in allows.
extern "C" void end_at_fatal_signal(int signal_number) {
    restore_tty_settings();
    if (emergency_save_hooks().save_and_report != nullptr) emergency_save_hooks().save_and_report();
    // The signal stays blocked until the handler returns; then its default action runs.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

/// Only a byte written to a pipe, so a signal handler may call it.
void wake_key_wait() {
    const int saved_errno = errno;
    [[maybe_unused]] const ssize_t written = write(wake_pipe[1], "", 1);
    errno = saved_errno;
}

extern "C" void note_hangup(int signal_number) {
    if (hangup_signal == 0) {
        hangup_signal = signal_number;
        alarm(HANGUP_GRACE_SECONDS);
    }
    wake_key_wait();
}

/// A write past the file size limit brings SIGXFSZ, sent by the kernel as if by the editor itself:
/// that write fails with EFBIG and its save says so. From anyone else the signal asks the editor
/// to end.
extern "C" void note_file_size_signal(int signal_number, siginfo_t* info, void*) {
    if (info->si_code == SI_USER && info->si_pid == getpid()) return;
    note_hangup(signal_number);
}

/// The editor sets the alarm when a hangup comes. Its grace is over and no save has begun: a
/// command is still running, so the tty is put right and the changes are saved as a fault's
/// handler saves them. An alarm that comes before any hangup was sent by someone else, and asks
/// the editor to end like the others.
extern "C" void end_overdue_hangup(int signal_number) {
    if (hangup_signal == 0) {
        note_hangup(signal_number);
        return;
    }
    const EmergencySaveHooks& hooks = emergency_save_hooks();
    if (hooks.save_begun == nullptr || hooks.save_begun()) return;
    const int hangup = hangup_signal;
    // The user's terminal comes back first, even while the command still runs.
    restore_tty_settings();
    hooks.save_and_report();
    end_by_signal(hangup);
}

/// The handler runs with every other signal blocked, so no two handlers interleave.
void set_signal_action(int signal_number, struct sigaction action) {
    sigfillset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

void set_signal_handler(int signal_number, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    set_signal_action(signal_number, action);
}

bool ignored_at_start(int signal_number) {
    struct sigaction current {};
    sigaction(signal_number, nullptr, &current);
    return current.sa_handler == SIG_IGN;
}

/// Gives the signal the handler of its kind, when its default would end the process.
/// Interrupted system calls go on after a hangup's handler: the save waits for its moment anyway.
void take_signal(int signal_number) {
    // The alarm is the editor's own, so it is taken even where the parent ignored SIGALRM.
    if (signal_number == SIGALRM) {
        set_signal_handler(SIGALRM, end_overdue_hangup, SA_ONSTACK | SA_RESTART);
        return;
    }
    // A signal ignored when the editor started (nohup) stays ignored.
    if (ignored_at_start(signal_number)) return;
    switch (signal_number) {
        // The default leaves the process running or stops it; SIGKILL and SIGSTOP cannot be
        // caught. A resize has a handler of its own.
        case SIGCHLD:
        case SIGCONT:
        case SIGURG:
        case SIGWINCH:
        case SIGTSTP:
        case SIGTTIN:
        case SIGTTOU:
        case SIGSTOP:
        case SIGKILL: break;
        case SIGQUIT:
        case SIGSEGV:
        case SIGBUS:
        case SIGFPE:
        case SIGILL:
        case SIGABRT:
        case SIGTRAP:
        case SIGSYS:
        case SIGXCPU: set_signal_handler(signal_number, end_at_fatal_signal, SA_ONSTACK); break;
        case SIGXFSZ: {
            struct sigaction action {};
            action.sa_sigaction = note_file_size_signal;
            action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
            set_signal_action(SIGXFSZ, action);
            break;
        }
        default: set_signal_handler(signal_number, note_hangup, SA_ONSTACK | SA_RESTART); break;
    }
}

extern "C" void note_resize(int) {
    resize_signalled = 1;
    wake_key_wait();
}

/// Without a pipe a resize is still taken, at the next command instead of during the wait, and a
/// hangup when the wait is interrupted.
void open_wake_pipe() {
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
}

void install_resize_handler() {
    struct sigaction action {};
    action.sa_handler = note_resize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
}

/// Empties the pipe; true when a signal had written to it.
bool drain_wake_pipe() {
    char bytes[64];
    bool any = false;
    while (read(wake_pipe[0], bytes, sizeof bytes) > 0) any = true;
    return any;
}

void close_at_exit() {
    if (open_terminal != nullptr) open_terminal->close();
}

/// At the first open: takes the settings the editor found, which every close gives back (also
/// after a program run from the editor has left the tty otherwise), and sees to it that they come
/// back however the process ends.
void take_settings_once() {
    static bool taken = false;
    if (taken) return;
    taken = true;
    have_saved_settings = tcgetattr(TTY_IN, &saved_settings) == 0;
    stack_t stack{};
    stack.ss_sp = signal_stack;
    stack.ss_size = sizeof signal_stack;
    sigaltstack(&stack, nullptr);
    open_wake_pipe();
    // The numbers between the classic signals and SIGRTMIN belong to the C library, which
    // refuses to hand them out.
    for (int signal_number = 1; signal_number <= SIGRTMAX; ++signal_number) {
        take_signal(signal_number);
    }
    install_resize_handler();
    std::atexit(close_at_exit);
}

termios raw_settings(const termios& settings) {
    termios raw = settings;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

/// The wait after ESC that PELMO_ESCDELAY sets for slow links. A setting that is no such wait is
/// named on standard error, where it stays in sight once the editor gives the screen back.
int sequence_wait_ms() {
    const char* setting = std::getenv("PELMO_ESCDELAY");
    if (setting == nullptr || *setting == '\0') return SEQUENCE_WAIT_MS;
    if (const std::optional<int> wait = sequence_wait_setting(setting)) return *wait;
    std::fprintf(stderr,
                 "pelmo: PELMO_ESCDELAY=%s is not a number of milliseconds from 1 to %d; the wait "
                 "after ESC stays %d ms\n",
                 setting, SEQUENCE_WAIT_MAX_MS, SEQUENCE_WAIT_MS);
    return SEQUENCE_WAIT_MS;
}

/// Waits at most `timeout_ms` (-1: no limit) for a byte or a hangup on the tty.
bool input_ready(int timeout_ms) {
    pollfd tty{TTY_IN, POLLIN, 0};
    int ready = 0;
    do {
        ready = poll(&tty, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    // A failing poll says yes, so that read(2) reports what is wrong.
    return ready != 0;
}

/// Waits at most `timeout_ms` (-1: no limit) for a byte or a hangup on the tty, or a resize or
/// hangup signal; the poll's entries tell which came.
void poll_tty_and_signals(pollfd (&fds)[2], int timeout_ms) {
    fds[0] = {TTY_IN, POLLIN, 0};
    fds[1] = {wake_pipe[0], POLLIN, 0};
    while (hangup_signal == 0 && poll(fds, 2, timeout_ms) < 0 && errno == EINTR) {
    }
}

/// Waits for a byte or a hangup on the tty, or a resize or hangup signal; true for a signal.
bool wait_for_tty_or_signal() {
    pollfd fds[2];
    poll_tty_and_signals(fds, -1);
    return hangup_signal != 0 || ((fds[1].revents & POLLIN) != 0 && drain_wake_pipe());
}

void output_ready() {
    pollfd tty{TTY_OUT, POLLOUT, 0};
    while (poll(&tty, 1, -1) < 0 && errno == EINTR) {
    }
}

}  // namespace

bool tty_size(int& height, int& width) {
    winsize size{};
    if (ioctl(TTY_IN, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
        return false;
    }
    height = size.ws_row;
    width = size.ws_col;
    return true;
}

void TtyTerminal::take_size() {
    int height = 0;
    int width = 0;
    if (!tty_size(height, width)) return;
    rows = std::max(height, MIN_SCREEN_ROWS) - 1;
    cols = std::max(width, MIN_SCREEN_COLS);
}

bool TtyTerminal::take_resize() {
    if (resize_signalled == 0) return false;
    resize_signalled = 0;
    const int old_rows = rows;
    const int old_cols = cols;
    take_size();
    return rows != old_rows || cols != old_cols;
}

TtyTerminal::TtyTerminal() : sequence_wait_ms_(sequence_wait_ms()) {}

void TtyTerminal::open() {
    if (is_open_) return;
    take_settings_once();
    if (have_saved_settings) {
        // Marked raw first: a signal from here on restores, and restoring early does no harm.
        tty_is_raw = 1;
        const termios raw = raw_settings(saved_settings);
        tcsetattr(TTY_IN, TCSADRAIN, &raw);
    }
    is_open_ = true;
    open_terminal = this;
}

void TtyTerminal::close() {
    if (!is_open_) return;
    flush();
    if (screen_taken != 0) {
        output_.append(CLOSE_SEQUENCE);
        write_output();
        screen_taken = 0;
    }
    if (tty_is_raw != 0) tcsetattr(TTY_IN, TCSADRAIN, &saved_settings);
    tty_is_raw = 0;
    is_open_ = false;
    open_terminal = nullptr;
}

void TtyTerminal::flush() {
    if (output_.empty()) return;
    if (is_open_ && screen_taken == 0) {
        // Marked first, like raw mode: restoring a screen not yet taken does no harm.
        screen_taken = 1;
        output_.insert(0, OPEN_SEQUENCE);
    }
    write_output();
}

void TtyTerminal::write_output() {
    std::size_t done = 0;
    while (done < output_.size()) {
        const ssize_t count = write(TTY_OUT, output_.data() + done, output_.size() - done);
        if (count > 0) {
            done += static_cast<std::size_t>(count);
        } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            output_ready();  // someone left the tty non-blocking
        } else if (count == 0 || errno != EINTR) {
            break;  // the terminal is gone; nothing can be shown any more
        }
    }
    output_.clear();
}

int TtyTerminal::read_byte() {
    flush();
    while (hangup_signal == 0 && !decode_buffered()) {
        if (decoder_.in_sequence()) {
            if (!read_input(sequence_wait_ms_)) decoder_.wait_ended();
        } else if (decoder_.in_paste()) {
            if (!read_input(PASTE_WAIT_MS)) decoder_.paste_wait_ended();
        } else {
            wait_for_key();
        }
    }
    // The user is gone: the keys typed before that are not run.
    if (hangup_signal != 0) return SESSION_ENDED;
    return decoder_.take_key_byte();
}

bool TtyTerminal::byte_waiting() {
    // A begun sequence is no key yet: the screen update goes on, and get_char waits for the rest.
    while (!decode_buffered()) {
        if (!read_input(0)) return false;
    }
    return true;
}

bool TtyTerminal::byte_follows() {
    // A key's sequence after the lead byte (an arrow key, say) is waited for as a whole: it ends
    // the character, and comes back as the key it is.
    while (hangup_signal == 0 && !decode_buffered()) {
        if (read_input(sequence_wait_ms_)) continue;
        if (!decoder_.in_sequence()) return false;
        decoder_.wait_ended();
    }
    return true;
}

bool TtyTerminal::byte_within(int timeout_ms) {
    // A key sequence or a paste begun is waited for by its own rules, as the next key.
    if (decode_buffered() || decoder_.in_sequence() || decoder_.in_paste()) return true;
    pollfd fds[2];
    poll_tty_and_signals(fds, timeout_ms);
    if (hangup_signal != 0 || fds[1].revents != 0) return true;
    if (fds[0].revents == 0) return false;
    // What came is read now, so that the wait for the key after this one needs no call of its
    // own: the one poll stands for both.
    read_input(-1);
    return true;
}

bool TtyTerminal::session_ended() {
    return hangup_signal != 0;
}

bool TtyTerminal::take_abort_key() {
    decode_waiting();
    return decoder_.take_typed_byte(ABORT_KEY);
}

void TtyTerminal::wait_for_key() {
    const bool signalled = wait_for_tty_or_signal();
    if (hangup_signal != 0) return;
    if (!signalled) {
        read_input(-1);
    } else if (on_resize != nullptr) {
        on_resize();
        flush();
    }
}

bool TtyTerminal::decode_buffered() {
    decoder_.paste_brackets = paste_keys;
    while (!decoder_.has_key_byte() && input_start_ < input_end_) {
        if (decoder_.feed(input_[input_start_++])) beep();
    }
    return decoder_.has_key_byte();
}

void TtyTerminal::decode_waiting() {
    decoder_.paste_brackets = paste_keys;
    do {
        while (input_start_ < input_end_) {
            if (decoder_.feed(input_[input_start_++])) beep();
        }
    } while (read_input(0));
}

bool TtyTerminal::read_input(int timeout_ms) {
    if (timeout_ms >= 0 && !input_ready(timeout_ms)) return false;
    for (;;) {
        const ssize_t count = read(TTY_IN, input_, sizeof input_);
        if (count > 0) {
            input_start_ = 0;
            input_end_ = static_cast<std::size_t>(count);
            return true;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            input_ready(-1);  // someone left the tty non-blocking
            continue;
        }
        // read(2) on the tty ends only when the terminal has hung up.
        note_hangup(SIGHUP);
        return false;
    }
}

}  // namespace pelmo
