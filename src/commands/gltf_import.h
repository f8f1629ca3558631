#pragma once
// A glTF model (.glb or .gltf) into a model ("#EMO", every part its glTF
// has) or a mesh ("#EMG", one part): the parts rebuilt from it
// (gltf/rebuild.h), put in through the re-laying out of the containers
// around them (repack.h), with a numbered backup.
//
// Parts are found by their mesh nodes' names, submeshes by their
// materials' names, bones by name, as our glTF export names them. A part
// the glTF lacks, or whose mesh is what the export gives, keeps its bytes;
// a glTF mesh that matches no part is left out. The result's summary says,
// part by part, what was done; a dry run (ImportContext::dryRun) writes
// nothing and says the matching.

#include <string>

#include "assets/asset_block.h"
#include "commands/command_result.h"
#include "commands/forms.h"

namespace tavox {

CommandResult importGltf(const ImportContext& ctx, const AssetBlock& block, const std::string& path);

// The refusal of rebuilt parts whose size differs from the block's, when
// the containers may not be re-laid out.
std::string rebuiltSizeRefusal(int64_t rebuilt, int64_t block);

}  // namespace tavox
