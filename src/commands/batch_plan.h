#pragma once
// The plan of a batch export: from the sources' listed trees alone, which
// blocks are exported, in which forms, and under which names. Planning runs
// on one thread and reads no block, so the plan is the same whatever the
// number of threads that run it.
//
// One row per kind of block says what the export makes of it (its action)
// and the forms it is written in (forms.h), by the options. Names come from
// the files and are made safe (safe_names.h); clashes in a folder get "~2",
// "~3", ... before their extension.

#include <atomic>
#include <string>
#include <vector>

#include "assets/container_viewer.h"
#include "commands/batch_types.h"

namespace tavox {

struct BatchRow {
    BlockKind kind;
    BatchAction action;
    const char* actionName;  // as the manifest says it
};
// The row of a kind.
const BatchRow& batchRowOf(BlockKind kind);
const char* batchActionName(BatchAction action);
// The forms a block of an action is written in, in order.
std::vector<FormId> batchForms(BatchAction action, const BatchOptions& options);
// The files a form writes for a block named `name`, relative to its folder
// (as the plan lists them: a folder by its first file).
std::vector<std::string> batchOutputs(FormId form, const std::string& name);
// Where the form's writer writes, relative to the block's folder: its first
// file, or its folder.
std::string batchTarget(FormId form, const std::string& name);

// Plans every block of the sources (sources[i] listed as trees[i], or null
// when it could not be listed). Sources get their output folders.
BatchPlan planBatch(std::vector<BatchSource> sources, const std::vector<const TreeItem*>& trees,
                    const BatchOptions& options);

// The steps before the run, as the command line takes them: gathers the
// sources, inflates the "#EMZ" ones into `work`, lists them and plans every
// block. `stop` ends the inflations early (the plan is then incomplete and
// `interrupted` set).
BatchPlan planBatchExport(const std::vector<std::string>& inputs, const std::string& outputDir,
                          const BatchOptions& options, const WorkFolder& work, const std::atomic<bool>* stop,
                          BatchObserver* observer, bool& interrupted);

}  // namespace tavox
