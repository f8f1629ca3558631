#pragma once
// Runs the command line in the test's process and keeps what it printed.

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace tavox::test {

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

inline CliRun tavox(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = runCli(args, out, err);
    return {status, out.str(), err.str()};
}

}  // namespace tavox::test
