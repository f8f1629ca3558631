#pragma once
// The sources of a batch export: the files named and the regular files under
// the folders named, with their "#EMZ" files inflated into the run's work
// folder before anything is planned. Sources are only ever read.

#include <atomic>
#include <string>
#include <vector>

#include "commands/batch_types.h"

namespace tavox {

// The files named, and the regular files under the folders named
// (depth-first, names in byte order, without following links, leaving out
// `outputDir` and this program's own leftovers: ".compressed", ".inflating"
// and ".bakN" files), each marked compressed when it starts with "#EMZ".
std::vector<BatchSource> gatherBatchSources(const std::vector<std::string>& inputs, const std::string& outputDir,
                                            EndianMode mode);

// Inflates the compressed sources into `work`, under their own names (the
// companion rules read them): their readPath then points there, or their
// message says "Unable to inflate". False when `stop` ended it early.
bool inflateBatchSources(std::vector<BatchSource>& sources, const WorkFolder& work, unsigned jobs,
                         const std::atomic<bool>* stop, BatchObserver* observer);

// Whether a file name is one of this program's own leftovers beside the
// files it edits.
bool isLeftoverName(const std::string& name);

}  // namespace tavox
