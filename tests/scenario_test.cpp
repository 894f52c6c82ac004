// Scenario tests: each folder under tests/scenarios holding a `keys` file runs the whole editor,
// from its real start-up on, against a scripted terminal, in a child process of its own and a
// fresh work folder. The folder's other files give the start file, more input files, the
// arguments and the environment, and what must come out: the current buffer's text, the screen,
// the files left in the work folder and the exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define PELMO_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define PELMO_LEAK_CHECK 1
#endif
#endif

#include "command/main_loop.hpp"
#include "support/harness_failure.hpp"
#include "support/key_notation.hpp"
#include "support/script_terminal.hpp"
#include "text/characters.hpp"
#include "text/records.hpp"

namespace pelmo::test {
namespace {

namespace fs = std::filesystem;

constexpr unsigned HANG_SECONDS = 10;
constexpr const char* CHILD_LOG = "child.log";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> read_lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> find_cases() {
    std::vector<std::string> cases;
    for (const auto& entry : fs::recursive_directory_iterator(SCENARIO_DIR)) {
        if (entry.is_regular_file() && entry.path().filename() == "keys") {
            cases.push_back(fs::relative(entry.path().parent_path(), SCENARIO_DIR).string());
        }
    }
    std::sort(cases.begin(), cases.end());
    return cases;
}

std::string identifier(const std::string& name) {
    std::string id = name;
    for (char& c : id) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
    }
    return id;
}

fs::path fresh_work_dir(const fs::path& src) {
    fs::path work = fs::path(SCENARIO_WORK_DIR) / identifier(fs::relative(src, SCENARIO_DIR));
    fs::remove_all(work);
    fs::create_directories(work);
    if (fs::exists(src / "in")) fs::copy_file(src / "in", work / "in");
    if (fs::exists(src / "files")) fs::copy(src / "files", work, fs::copy_options::recursive);
    return work;
}

/// The command-line words: the case's `args`, or the start file when there is one.
std::vector<std::string> case_args(const fs::path& src) {
    if (fs::exists(src / "args")) return read_lines(src / "args");
    if (fs::exists(src / "in")) return {"in"};
    return {};
}

void apply_env(const fs::path& src) {
    setenv("LC_ALL", "C", 1);
    if (!fs::exists(src / "env")) return;
    for (const std::string& line : read_lines(src / "env")) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            setenv(line.substr(0, equals).c_str(), line.substr(equals + 1).c_str(), 1);
        }
    }
}

std::string current_buffer_text() {
    std::string text;
    const Line* header = editor.current_buffer->header;
    for (const Line* lp = header->next(); lp != header; lp = lp->next()) {
        text.append(reinterpret_cast<const char*>(lp->text()), static_cast<std::size_t>(lp->used));
        text.push_back('\n');
    }
    return text;
}

ScriptTerminal* child_terminal = nullptr;

/// Runs the leak check that an exit runs under the address sanitizer: a child whose keys ran out
/// ends with _Exit, which skips it. The editor's records are all still in reach at that point,
/// so whatever is not has leaked; the report in the child's log fails the case.
void check_leaks() {
#ifdef PELMO_LEAK_CHECK
    __lsan_do_recoverable_leak_check();
#endif
}

/// Notes at exit how many keys the editor left unread, so that an exit at the wrong key shows.
void note_unread_keys() {
    write_file("unread.actual", std::to_string(child_terminal->keys_left()) + '\n');
}

[[noreturn]] void run_child(const fs::path& src, const fs::path& work) {
    end_process_on_harness_failure();
    try {
        const int log = open((work / CHILD_LOG).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        close(log);
        fs::current_path(work);
        setenv("HOME", work.c_str(), 1);
        apply_env(src);
        alarm(HANG_SECONDS);
        static ScriptTerminal terminal(keys_to_bytes(read_file(src / "keys")));
        choose_text_locale();
        terminal.on_keys_end = [&work] {
            write_file(work / "buffer.actual", current_buffer_text());
            write_file(work / "screen.actual", terminal.screen().dump());
            check_leaks();
            std::_Exit(0);
        };
        child_terminal = &terminal;
        std::atexit(note_unread_keys);
        // A fresh editor, whatever tests ran before in the process this one was forked from.
        release_editor();
        set_terminal(terminal);
        std::vector<std::string> words = case_args(src);
        words.insert(words.begin(), "pelmo");
        std::vector<char*> argv;
        argv.reserve(words.size());
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        editor_main(static_cast<int>(words.size()), argv.data());
    } catch (const std::exception& e) {
        harness_failure(std::string("exception in the editor: ") + e.what());
    }
}

int expected_status(const fs::path& src) {
    return fs::exists(src / "status") ? std::stoi(read_file(src / "status")) : 0;
}

/// Every file under the case's after/ must be in the work folder with the same bytes.
void expect_files_match(const fs::path& after, const fs::path& work) {
    if (!fs::exists(after)) return;
    for (const auto& entry : fs::recursive_directory_iterator(after)) {
        if (!entry.is_regular_file()) continue;
        const fs::path name = fs::relative(entry.path(), after);
        ASSERT_TRUE(fs::exists(work / name)) << "the editor left no file " << name;
        EXPECT_EQ(read_file(work / name), read_file(entry.path()))
            << "file " << name << " differs: cmp " << work / name << ' ' << entry.path();
    }
}

class Scenario : public testing::TestWithParam<std::string> {};

TEST_P(Scenario, MatchesExpectedFiles) {
    const fs::path src = fs::path(SCENARIO_DIR) / GetParam();
    const fs::path work = fresh_work_dir(src);
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0) << "fork failed";
    if (pid == 0) run_child(src, work);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    const std::string log = read_file(work / CHILD_LOG);
    SCOPED_TRACE("work folder " + work.string() + "\nchild's output:\n" + log);
    if (WIFSIGNALED(status)) {
        FAIL() << (WTERMSIG(status) == SIGALRM
                       ? "the editor hung: no end after " + std::to_string(HANG_SECONDS) + " s"
                       : "the editor died of signal " + std::to_string(WTERMSIG(status)));
    }
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), HARNESS_FAILURE_STATUS) << "the harness stopped the editor";
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << "a sanitizer reported a fault";
    EXPECT_EQ(log.find("runtime error"), std::string::npos) << "a sanitizer reported a fault";

    const bool keys_ran_out = fs::exists(work / "screen.actual");
    if (fs::exists(src / "status")) {
        ASSERT_FALSE(keys_ran_out) << "the keys ran out; the editor was expected to exit";
        EXPECT_EQ(WEXITSTATUS(status), expected_status(src));
        EXPECT_EQ(read_file(work / "unread.actual"), "0\n") << "keys were left unread at exit";
    } else {
        ASSERT_EQ(WEXITSTATUS(status), 0) << "exit status";
        ASSERT_TRUE(keys_ran_out) << "the editor exited before the keys ran out";
        for (const std::string f : {"buffer", "screen"}) {
            if (!fs::exists(src / f)) continue;
            EXPECT_EQ(read_file(work / (f + ".actual")), read_file(src / f))
                << "diff -u " << src / f << ' ' << work / (f + ".actual");
        }
    }
    expect_files_match(src / "after", work);
    if (!HasFailure()) fs::remove_all(work);
}

INSTANTIATE_TEST_SUITE_P(Cases, Scenario, testing::ValuesIn(find_cases()),
                         [](const testing::TestParamInfo<std::string>& p) {
                             return identifier(p.param);
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Scenario);

}  // namespace
}  // namespace pelmo::test
