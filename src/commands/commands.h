#pragma once
// The commands of the "Selection" menu and the tree's context menu as the
// menus run them: the check that comes first, the notice, the dialog, then
// the request built from the answer (requests.h). Cancelling a dialog ends
// the command with nothing done.

#include <string>

#include "assets/asset_block.h"
#include "assets/container_viewer.h"
#include "commands/command_result.h"
#include "commands/requests.h"
#include "commands/session.h"

namespace tavox {

// Runs a command on a tree item's block (Close file closes the item's file).
CommandResult runCommand(Session& session, Command command, TreeItem* item);

// Extract: a mesh or a model as OBJ (or glTF when the chosen name ends in
// ".glb" or ".gltf"; for a model, its skeleton as SMD when it ends in
// ".smd"), an animation block as glTF, a texture's bytes (or the decoded
// picture when the name ends in ".png"), the offsets listing of a file.
// Other blocks extract nothing.
CommandResult extractBlock(Session& session, const AssetBlock& block);
// Inject: an OBJ's positions into a mesh, a material value shown, or a file
// of the block's size in its place for every other block.
CommandResult injectBlock(Session& session, const AssetBlock& block);
// Writes the block's bytes to a file chosen in the save dialog, proposing
// `defaultName` (or the block's name when it is empty).
CommandResult rawDump(Session& session, const AssetBlock& block, const std::string& defaultName);
// Flips a mesh's visibility flag in place (no backup) and lists the file again.
CommandResult toggleVisibility(Session& session, const AssetBlock& block);

}  // namespace tavox
