#pragma once
// Running a batch export's plan: the planned blocks exported on a pool of
// threads, each in the forms the plan gives it (forms.h). Every file is
// written in the work folder first and moved into place once complete
// (assets/placement.h), never through a symbolic link found in the output
// folder, so a failure, a full disk or an interruption leaves no partial
// file.

#include <atomic>
#include <string>
#include <vector>

#include "commands/batch_types.h"

namespace tavox {

// Exports the planned blocks into `outputDir` (which exists) on
// options.jobs threads. Once `stop` is set no new block is started; the
// blocks under way are finished. Outcomes are in plan order.
std::vector<BlockOutcome> runBatchExport(const BatchPlan& plan, const std::string& outputDir,
                                         const BatchOptions& options, const WorkFolder& work,
                                         const std::atomic<bool>* stop, BatchObserver* observer);

// Creates the output folder and its missing parents. Empty on success, else the message.
std::string createOutputFolder(const std::string& outputDir);

}  // namespace tavox
