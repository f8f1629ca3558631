#pragma once
// The command line run in the tests' process: its exit status and what it
// printed.

#include <sstream>
#include <string>
#include <vector>

#include "assets/byte_order.h"
#include "cli/cli.h"

namespace tavox::test {

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

inline CliRun tavox(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int status = runCli(args, out, err);
    return {status, out.str(), err.str()};
}

// The arguments with --big in front for big-endian files.
inline std::vector<std::string> inMode(EndianMode mode, std::vector<std::string> args) {
    if (mode == EndianMode::Big) args.insert(args.begin(), "--big");
    return args;
}

}  // namespace tavox::test
