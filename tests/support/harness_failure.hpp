// How the test harness reports a fault it finds while the editor runs (an unknown escape
// sequence, output left unflushed before a wait, a broken invariant): in a unit test it throws,
// so the test fails with the message; in a scenario's child process it writes the message to
// standard error and ends the child with its own status, which the runner reports.
#pragma once

#include <stdexcept>
#include <string>

namespace pelmo::test {

/// Exit status of a scenario child that the harness stopped.
inline constexpr int HARNESS_FAILURE_STATUS = 86;

struct HarnessFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void harness_failure(const std::string& message);

/// Makes harness failures end the process instead of throwing; for a scenario's child.
void end_process_on_harness_failure();

}  // namespace pelmo::test
