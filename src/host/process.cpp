// Child processes on Linux: fork, execvp and waitpid. While the child has the terminal, the
// keyboard's interrupt and quit signals go to the whole foreground process group; they are meant
// for the child, so the editor ignores them until the child has ended.
#include "host/process.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>

namespace pelmo {

namespace {

constexpr int CHILD_SIGNALS[] = {SIGINT, SIGQUIT};
constexpr int EXEC_FAILED_STATUS = 127;

class ChildProcessRunner : public ProcessRunner {
public:
    void run(const std::vector<std::string>& args) override;
};

ChildProcessRunner child_process_runner;
ProcessRunner* the_runner = &child_process_runner;

[[noreturn]] void exec_child(char* const* argv) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal_number : CHILD_SIGNALS) sigaction(signal_number, &action, nullptr);
    execvp(argv[0], argv);
    // Not even the exit hooks of the editor's copy may run here: they would touch its terminal.
    _exit(EXEC_FAILED_STATUS);
}

void ChildProcessRunner::run(const std::vector<std::string>& args) {
    if (args.empty()) return;
    // Built before the fork, so that the child does no more than set signals and exec.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction saved[std::size(CHILD_SIGNALS)]{};
    for (std::size_t i = 0; i < std::size(CHILD_SIGNALS); ++i) {
        sigaction(CHILD_SIGNALS[i], &ignore, &saved[i]);
    }

    const pid_t child = fork();
    if (child == 0) exec_child(argv.data());
    if (child > 0) {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }

    for (std::size_t i = 0; i < std::size(CHILD_SIGNALS); ++i) {
        sigaction(CHILD_SIGNALS[i], &saved[i], nullptr);
    }
}

}  // namespace

ProcessRunner& process_runner() {
    return *the_runner;
}

void set_process_runner(ProcessRunner& runner) {
    the_runner = &runner;
}

}  // namespace pelmo
