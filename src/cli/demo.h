#pragma once
#include <string>
#include <vector>

namespace tavox {
// Writes the demo files into `dir` (created when missing) and returns the
// paths of the little-endian files, in the order the application opens them.
// Console (big-endian) copies go to dir/console.
std::vector<std::string> writeDemoFiles(const std::string& dir);
}
