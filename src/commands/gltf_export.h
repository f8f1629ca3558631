#pragma once
// Extract to glTF 2.0: a model (every part, its skeleton and skin, its
// companion textures and animations), a mesh in its bind pose, or an
// animation block's skeleton and animations. A name ending in ".gltf" gives
// the JSON form with its .bin and PNG pictures beside it; any other (".glb")
// the binary form.

#include <string>
#include <vector>

#include "assets/asset_block.h"
#include "assets/byte_order.h"
#include "commands/command_result.h"
#include "commands/session.h"
#include "commands/companions.h"

namespace tavox {

// Whether a chosen name asks for glTF: it ends in ".glb" or ".gltf" (any case).
bool isGltfName(const std::string& path);

// Exports an "#EMO", "#EMG" or "#EMA" block to `outPath`. The model's
// companions are found among `files` by the model view's rules; a mesh's
// colour textures by the mesh view's. The files written come main one last.
CommandResult exportGltf(EndianMode mode, const AssetBlock& block, const OpenFilesMap& files,
                         const std::string& outPath);

// The same on the session's open files.
CommandResult exportGltfCommand(Session& session, const AssetBlock& block, const std::string& chosen);

// Lists, without changing them on the disk (no inflation), the files where
// a command line export looks for companions: the model files of the
// folder of `modelPath` (names ending in .emb, .emo, .ema or .emz, any
// case; an EMZ not inflated yet lists as a leaf) and the files named in
// `with`. Files already open are not listed again.
void listCompanionFiles(Session& session, const std::string& modelPath, const std::vector<std::string>& with);

}  // namespace tavox
