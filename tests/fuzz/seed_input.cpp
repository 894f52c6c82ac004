// Turns readable seeds into fuzzing inputs: `pelmo_fuzz_seed FOLDER SEED...` writes one input
// per seed file into FOLDER, named after the seed. A seed holds lines of the form
//
//   size ROWS COLS     the terminal: rows 3 5 9 or 24 (the message line is one more), columns
//                      20 31 47 or 80
//   options WORD...    startup-file (the start file also runs as pelmo.rc), type-ahead (keys
//                      are always waiting), view (-v), second-file (a second file named),
//                      utf8 (text is UTF-8)
//   file KEYS...       one line of the start file
//   keys KEYS...       bytes typed
//
// where KEYS... is the key notation of the scenario tests; "file" and "keys" lines add up. The
// keys are what a Linux terminal sends: an arrow key is ESC "[A", not <up>. Lines starting with
// '#' are comments.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "fuzz_input.hpp"
#include "support/harness_failure.hpp"
#include "support/key_notation.hpp"

namespace {

namespace fs = std::filesystem;
using pelmo::fuzz::FuzzInput;

void set_option(FuzzInput& input, const std::string& word) {
    if (word == "startup-file") {
        input.startup_file = true;
    } else if (word == "type-ahead") {
        input.type_ahead = true;
    } else if (word == "view") {
        input.view = true;
    } else if (word == "second-file") {
        input.second_file = true;
    } else if (word == "utf8") {
        input.utf8 = true;
    } else {
        pelmo::test::harness_failure("unknown option " + word);
    }
}

FuzzInput read_seed(const fs::path& path) {
    FuzzInput input;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string directive;
        if (!(words >> directive) || directive[0] == '#') continue;
        std::string rest(std::istreambuf_iterator<char>(words), {});
        if (directive == "size") {
            std::istringstream(rest) >> input.rows >> input.cols;
        } else if (directive == "options") {
            std::istringstream options(rest);
            for (std::string word; options >> word;) set_option(input, word);
        } else if (directive == "file") {
            input.file += pelmo::test::keys_to_bytes(rest) + '\n';
        } else if (directive == "keys") {
            input.keys += pelmo::test::keys_to_bytes(rest);
        } else {
            pelmo::test::harness_failure("unknown line: " + line);
        }
    }
    return input;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: pelmo_fuzz_seed FOLDER SEED...\n", stderr);
        return 2;
    }
    const fs::path folder = argv[1];
    fs::create_directories(folder);
    for (int i = 2; i < argc; ++i) {
        const fs::path seed = argv[i];
        try {
            const std::string bytes = pelmo::fuzz::encode_fuzz_input(read_seed(seed));
            if (bytes.empty()) pelmo::test::harness_failure("size out of range");
            std::ofstream(folder / seed.stem(), std::ios::binary) << bytes;
        } catch (const pelmo::test::HarnessFailure& failure) {
            std::fprintf(stderr, "%s: %s\n", seed.c_str(), failure.what());
            return 1;
        }
    }
    return 0;
}
