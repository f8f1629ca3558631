#pragma once
// The commands on meshes, models, skeletons and materials.

#include <string>

#include "assets/asset_block.h"
#include "commands/command_result.h"
#include "commands/session.h"

namespace tavox {

// Shown before a model is exported: only a single mesh's OBJ injects back.
inline constexpr const char* kEmoExportWarning = "Please choose EMG to be able to inject the file later";

// Extract on a mesh: its OBJ, to a file chosen in the save dialog (proposed:
// the block's path + ".obj"), or glTF for a name ending in ".glb" or
// ".gltf". Nothing is asked when the mesh cannot be read.
CommandResult exportEmgToObj(Session& session, const AssetBlock& block);
// Extract on a model: a warning that a model OBJ cannot be injected, then
// the save dialog (proposed: path + "_" + name + ".obj"). A name ending in
// ".glb" or ".gltf" gets glTF (with the model's companions among the open
// files), one ending in ".smd" the skeleton's SMD, any other the OBJ of the
// whole model.
CommandResult exportEmoModel(Session& session, const AssetBlock& block);
// Every mesh part of the model, in part order, into one OBJ file.
CommandResult exportEmoToObj(Session& session, const AssetBlock& block, const std::string& fileName);
// Extract on an animation block: its skeleton and animations as glTF
// (proposed: path + "_" + name + ".glb"; ".gltf" gives the JSON form).
CommandResult exportEmaToGltf(Session& session, const AssetBlock& block);
// The SMD of a model's skeleton to `outputPath`.
CommandResult exportSmd(Session& session, const AssetBlock& block, const std::string& outputPath);

// Inject on a mesh: asks for the OBJ, writes its positions into the mesh and
// lists the file again after a change.
CommandResult injectEmgCommand(Session& session, const AssetBlock& block);
// Inject on a material value: the value, in an information box titled with
// the parameter's name. Writes nothing.
CommandResult showMaterialValue(Session& session, const AssetBlock& block);

}  // namespace tavox
