// The libFuzzer target: runs the whole editor, from its start-up on, on every input. The input
// gives the start file and the keys typed (see fuzz_input.hpp). Nothing the editor does reaches
// outside: file names are mapped into a private folder, programs are never started, and the
// exit commands hand control back here instead of ending the process. Between inputs the editor
// is released completely, so each input starts as a new process would.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command/main_loop.hpp"
#include "fuzz_input.hpp"
#include "fuzz_terminal.hpp"
#include "host/host_path.hpp"
#include "host/process.hpp"
#include "journal_check.hpp"
#include "support/harness_failure.hpp"
#include "support/text_kind.hpp"
#include "text/line_arena.hpp"
#include "undo_check.hpp"

namespace pelmo::fuzz {

namespace {

namespace fs = std::filesystem;

// Enough for files of tens of thousands of lines; an input that asks for more meets the
// editor's "Out of memory" instead of taking the fuzzer's memory and time. Filling a paragraph
// of one very long line takes time growing with the square of its length: at 4 MB such an input
// ran for 10 seconds under the sanitizers, at 2 MB for under 2.
constexpr std::size_t LINE_STORE_LIMIT = std::size_t{2} << 20;

constexpr const char* START_FILE = "in";
constexpr const char* SECOND_FILE = "two";
constexpr const char* HOME = "/home";
constexpr const char* HOME_STARTUP_FILE = "/home/pelmo.rc";

fs::path sandbox;

/// Every name, absolute or relative, becomes one file directly in the sandbox: '/' is
/// replaced, so no name can lead out of it, and the prefix keeps "." and ".." from naming
/// folders. An empty name stays empty, which no file has.
std::string sandboxed(const char* name) {
    if (*name == '\0') return {};
    std::string flat = "f";
    for (const char* p = name; *p != '\0'; ++p) flat += *p == '/' ? '|' : *p;
    return (sandbox / flat).string();
}

class NoProcesses : public ProcessRunner {
public:
    void run(const std::vector<std::string>&) override {}
};

NoProcesses no_processes;

struct EditorEnded {
    int status;
};

[[noreturn]] void end_editor(int status) {
    throw EditorEnded{status};
}

void remove_sandbox() {
    std::error_code ignored;
    fs::remove_all(sandbox, ignored);
}

void empty_sandbox() {
    for (const fs::directory_entry& entry : fs::directory_iterator(sandbox)) {
        fs::remove_all(entry.path());
    }
}

void write_start_files(const FuzzInput& input) {
    NumberLimiter limiter;
    std::string kept;
    for (char c : input.file) {
        if (limiter.keeps(static_cast<unsigned char>(c))) kept += c;
    }
    std::ofstream(sandboxed(START_FILE), std::ios::binary) << kept;
    if (input.startup_file) std::ofstream(sandboxed(HOME_STARTUP_FILE), std::ios::binary) << kept;
}

void run_editor(const FuzzInput& input) {
    std::vector<std::string> words = {"pelmo"};
    if (input.view) words.emplace_back("-v");
    words.emplace_back(START_FILE);
    if (input.second_file) words.emplace_back(SECOND_FILE);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const test::TextKind text_kind(input.utf8);
    FuzzTerminal terminal(input.keys, input.type_ahead);
    terminal.rows = input.rows;
    terminal.cols = input.cols;
    set_terminal(terminal);
    try {
        editor_main(static_cast<int>(words.size()), argv.data());
    } catch (const EditorEnded&) {
    } catch (const FuzzTerminal::KeysEnded&) {
    } catch (const test::HarnessFailure& failure) {
        report_finding(failure.what());
    }
    check_journals();
    check_undo_everything();
    forget_first_texts();
    release_editor();
}

}  // namespace

}  // namespace pelmo::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    using namespace pelmo::fuzz;
    // TMPDIR when set, else a folder in memory where there is one: every save ends in fsync,
    // which a disk makes slow.
    const fs::path memory = "/dev/shm";
    const fs::path parent = std::getenv("TMPDIR") == nullptr && access(memory.c_str(), W_OK) == 0
                                ? memory
                                : fs::temp_directory_path();
    std::string pattern = (parent / "pelmo-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("pelmo_fuzz: cannot make its folder");
        std::exit(1);
    }
    sandbox = pattern;
    std::atexit(remove_sandbox);
    pelmo::set_path_map(sandboxed);
    pelmo::set_process_runner(no_processes);
    pelmo::set_end_process_hook(end_editor);
    pelmo::set_arena_limit(LINE_STORE_LIMIT);
    setenv("HOME", HOME, 1);
    setenv("SHELL", "/bin/sh", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pelmo::fuzz;
    const FuzzInput input = parse_fuzz_input(data, size);
    empty_sandbox();
    write_start_files(input);
    run_editor(input);
    return 0;
}
