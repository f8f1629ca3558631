#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace tavox {
// The `tavox` command line. Returns the exit status: 0 success, 1 failure
// (a message box of the program), 2 usage error.
int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
}
