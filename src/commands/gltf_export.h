#pragma once
// Export to glTF 2.0: a model (every part, its skeleton and skin, its
// companion textures and animations), a mesh in its bind pose, or an
// animation block's skeleton and animations; as one binary file, or as the
// JSON form with its .bin and PNG pictures beside it.

#include <string>
#include <vector>

#include "assets/asset_block.h"
#include "assets/byte_order.h"
#include "commands/command_result.h"
#include "commands/companions.h"
#include "commands/forms.h"
#include "commands/session.h"

namespace tavox {

// Exports an "#EMO", "#EMG" or "#EMA" block to `outPath`: the binary form
// (exportGlb) or the JSON form with its files beside it (exportGltfFiles).
// The model's companions are found among ctx.files by the model view's
// rules; a mesh's colour textures by the mesh view's. The files written
// come main one last.
CommandResult exportGlb(const ExportContext& ctx, const AssetBlock& block, const std::string& outPath);
CommandResult exportGltfFiles(const ExportContext& ctx, const AssetBlock& block, const std::string& outPath);

// Lists, without changing them on the disk (no inflation), the files where
// a command line export looks for companions: the model files of the
// folder of `modelPath` (names ending in .emb, .emo, .ema or .emz, any
// case; an EMZ not inflated yet lists as a leaf) and the files named in
// `with`. Files already open are not listed again.
void listCompanionFiles(Session& session, const std::string& modelPath, const std::vector<std::string>& with);

}  // namespace tavox
