/*
 * Checks process_runner().run: the program is found through PATH and its arguments arrive
 * unchanged, a program that cannot start ends the child rather than returning into a copy of the
 * test, SIGINT and SIGQUIT reach the child but not the parent while it waits, the parent's
 * handlers come back afterwards, and signals to the parent do not end the wait early. Handlers
 * installed by the tests count into signals_caught.
 */
#include "host/process.hpp"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_folder.hpp"

namespace pelmo::test {
namespace {

// Written from a signal handler, hence volatile and sig_atomic_t.
volatile std::sig_atomic_t signals_caught = 0;

extern "C" void count_signal(int) {
    signals_caught = signals_caught + 1;
}

TEST(ChildProcess, RunsAProgramFoundThroughPathWithItsArguments) {
    TempFolder folder;
    const std::string out = folder.file("out.txt");
    // "sh" becomes $0; the output "one two|" shows the space kept inside one argument and the
    // empty argument passed.
    process_runner().run(
        {"sh", "-c", "printf '%s|%s' \"$1\" \"$2\" > \"$3\"", "sh", "one two", "", out});
    EXPECT_EQ(read_file_bytes(out), "one two|");
}

TEST(ChildProcess, ProgramThatCannotStartEndsItsChildAtOnce) {
    TempFolder folder;
    const std::string came_back = folder.file("came-back");
    // Should run return inside the forked copy, getpid there differs from this.
    const pid_t editor = getpid();
    for (const char* program : {"/nonexistent/program", "no-such-program-anywhere-on-the-path"}) {
        process_runner().run({program});
        if (getpid() != editor) {
            // A copy of the editor returned from the failed start: tell the editor, end here.
            const std::ofstream mark{came_back};
            // _exit ends the copy without running atexit handlers or the test framework's
            // teardown.
            _exit(0);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(came_back));
}

TEST(ChildProcess, KeyboardSignalsReachTheChildOnly) {
    TempFolder folder;
    struct sigaction own {};
    own.sa_handler = count_signal;
    sigemptyset(&own.sa_mask);
    struct sigaction saved[2]{};
    signals_caught = 0;
    // A signal reaching the test process would raise signals_caught.
    sigaction(SIGINT, &own, &saved[0]);
    sigaction(SIGQUIT, &own, &saved[1]);

    // The child signals its parent, which must ignore it, then itself, which must end it.
    const std::string survived = folder.file("survived.txt");
    const std::string ran = folder.file("ran.txt");
    for (const char* name : {"INT", "QUIT"}) {
        SCOPED_TRACE(name);
        // ulimit -c 0 keeps SIGQUIT from leaving a core file; ran.txt shows the script got past
        // signalling its parent, and survived.txt appears only if the child outlives its own
        // signal.
        process_runner().run({"/bin/sh", "-c",
                              std::string("ulimit -c 0; kill -") + name +
                                  " $PPID; echo > \"$0\"; kill -" + name + " $$; echo > \"$1\"",
                              ran, survived});
        EXPECT_EQ(signals_caught, 0) << "the editor had the signal ignored";
        EXPECT_TRUE(std::filesystem::exists(ran));
        EXPECT_FALSE(std::filesystem::exists(survived)) << "the child had the signal ignored";
        std::filesystem::remove(ran);
    }

    struct sigaction after {};
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, count_signal) << "the editor's own disposition comes back";
    sigaction(SIGQUIT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, count_signal);
    // Restores the handlers the test process had before.
    sigaction(SIGINT, &saved[0], nullptr);
    sigaction(SIGQUIT, &saved[1], nullptr);
}

TEST(ChildProcess, SignalsToTheEditorDoNotCutTheWaitShort) {
    TempFolder folder;
    struct sigaction tick {};
    tick.sa_handler = count_signal;  // no SA_RESTART: waitpid fails with EINTR at each tick
    sigemptyset(&tick.sa_mask);
    struct sigaction saved {};
    sigaction(SIGALRM, &tick, &saved);
    // Fires first after 20 ms and then every 20 ms, so the 0.3 s sleep sees about fifteen ticks.
    itimerval every_20ms{
        {0, 20000},
        {0, 20000}
    };
    setitimer(ITIMER_REAL, &every_20ms, nullptr);

    const std::string done = folder.file("done.txt");
    process_runner().run({"/bin/sh", "-c", "sleep 0.3; echo > \"$0\"", done});
    // Looked at straight after run returns: a wait cut short would come back before the file was
    // written.
    const bool finished = std::filesystem::exists(done);

    itimerval off{};
    // The timer is stopped before the default handler returns, since SIGALRM under its default
    // disposition would end the process.
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &saved, nullptr);
    EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace pelmo::test
