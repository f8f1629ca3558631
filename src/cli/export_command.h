#pragma once
// `tavox export`: the batch export on the command line, with its progress
// on the standard error and Ctrl+C ending the run cleanly.

#include <iosfwd>
#include <string>
#include <vector>

#include "commands/batch_export.h"

namespace tavox {

struct BatchRequest {
    std::vector<std::string> inputs;
    std::string outputDir;
    BatchOptions options;
    bool dryRun = false;
    bool quiet = false;
};

// Runs the export. Returns the exit status: 0 when every block was
// exported, 1 when anything failed, 130 when the run was interrupted.
int runExport(const BatchRequest& request, std::ostream& out, std::ostream& err, bool terminal);

}  // namespace tavox
