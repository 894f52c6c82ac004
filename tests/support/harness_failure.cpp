/*
 * Throws HarnessFailure by default; once end_process_on_harness_failure has run, it prints the
 * message to standard error and ends the process at once.
 */
#include "support/harness_failure.hpp"

#include <cstdio>
#include <cstdlib>

namespace pelmo::test {

namespace {
bool end_process = false;
}

void harness_failure(const std::string& message) {
    if (!end_process) throw HarnessFailure(message);
    std::fprintf(stderr, "harness failure: %s\n", message.c_str());
    // std::_Exit runs no exit handlers and flushes no streams, so the message is flushed here
    // first.
    std::fflush(stderr);
    std::_Exit(HARNESS_FAILURE_STATUS);
}

void end_process_on_harness_failure() {
    end_process = true;
}

}  // namespace pelmo::test
