// Running another program and waiting for it. The editor reaches programs only through this
// interface, so that a build which must never start one can put in a runner that runs nothing.
#pragma once

#include <string>
#include <vector>

namespace pelmo {

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    /// Runs the program `args[0]`, looked for through PATH, with `args` as its argument list,
    /// and waits for it to end. Its exit status, and a failure to start it, are not reported.
    virtual void run(const std::vector<std::string>& args) = 0;
};

/// The runner in use: the one last set, else the one that starts real child processes.
ProcessRunner& process_runner();
void set_process_runner(ProcessRunner& runner);

}  // namespace pelmo
