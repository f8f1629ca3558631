#pragma once
// Checking a file before it goes into the game (`tavox verify`): the file
// is listed completely; every container's layout is followed to its end,
// with every structure inside its container and none on another; every
// block of a known kind reads without error; and re-laying out each
// container, and the whole file, without a change gives its bytes exactly.
// Files are only read: an "#EMZ" file is inflated into a temporary file.

#include <functional>
#include <string>
#include <vector>

#include "assets/byte_order.h"

namespace tavox {

struct VerifyProblem {
    // The block concerned: its number as `tavox tree` numbers it (-1 for the
    // file as a whole) and its path in the tree (the names of the blocks
    // from the file down, or their numbers when they have none).
    int number = -1;
    std::string treePath;
    std::string what;
};

struct VerifyReport {
    std::string path;
    bool compressed = false;
    std::vector<VerifyProblem> problems;
};

// With `otherOrderNote`, a file that does not hold together in `mode` but
// does in the other byte order is reported as such, in one problem of the
// file as a whole, instead of the problems found in `mode`.
VerifyReport verifyFile(EndianMode mode, const std::string& path, bool otherOrderNote = true);

// The checks of verifyFile but the re-layouts, on a plain (not "#EMZ") file
// read in `mode`: whether its listing, its containers' layouts and its blocks
// of known kinds hold together. `problem` is told each problem found, in tree
// order, and ends the walk when it returns false. False when the file
// cannot be opened. Every problem counts, so a single stray byte decides.
using ProblemSink = std::function<bool(const VerifyProblem&)>;
bool checkStructure(EndianMode mode, const std::string& path, const ProblemSink& problem);
// Whether checkStructure finds nothing wrong (and the file can be opened).
bool holdsTogether(EndianMode mode, const std::string& path);

// "PATH: block N (TREEPATH): WHAT", or "PATH: WHAT" for the file as a whole.
std::string verifyLine(const VerifyReport& report, const VerifyProblem& problem);

}  // namespace tavox
