#pragma once
// The manifest of a batch export: the options, the sources and every
// planned block with its outcome, mapping each file written back to its
// block. Nothing in it depends on the threads or the time.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/batch_types.h"

namespace tavox {

// The manifest's JSON text, in plan order. `complete` is false for an
// interrupted run. The text goes to `sink` in pieces; false when the sink
// refused one.
using TextSink = std::function<bool(std::string_view)>;
bool writeManifestJson(const BatchPlan& plan, const std::vector<BlockOutcome>& outcomes, const BatchOptions& options,
                       bool complete, const TextSink& sink);

// Writes the manifest as outputDir/manifest.json: written in the work folder
// and moved into place once complete; a symbolic link in its place refuses
// it. Empty on success, else the message.
std::string writeManifest(const std::string& outputDir, const WorkFolder& work, const BatchPlan& plan,
                          const std::vector<BlockOutcome>& outcomes, const BatchOptions& options, bool complete);

}  // namespace tavox
