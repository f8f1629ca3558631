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

#include "commands/batch_import.h"

namespace tavox {

// `tavox import`: the dry run's list of changes on the standard output
// (one line each); a run's progress on the standard error, one line per
// game file (none with `quiet`), failures always. Returns 0 when every
// change went in, 1 when anything failed or was refused.
int runImportCommand(const std::string& dir, const ImportOptions& options, bool quiet, std::ostream& out,
                     std::ostream& err);

}  // namespace tavox
