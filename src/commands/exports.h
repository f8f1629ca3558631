#pragma once
// The functions behind the export and import forms (forms.h): each writes
// one block in one form to a path, or reads a file into a block, and
// returns what it did. None of them asks the user anything.
//
// Every file is written through a Placement: under a temporary name first,
// taking its own name once complete, so that a failed export leaves no
// partial file.

#include <functional>
#include <string>

#include "assets/asset_block.h"
#include "assets/output_file.h"
#include "commands/command_result.h"
#include "commands/forms.h"

namespace tavox {

// Writes one file through `body`: "Unable to create" (the path) when it
// cannot be created, "Unable to write" when the body fails or the file does
// not reach the disk.
CommandResult writeFileWith(const std::string& path, const std::function<bool(OutputFile&)>& body);

// The block's bytes. A block that begins past the end of its file writes
// nothing and reports nothing (unless ctx.wholeBlocksOnly).
CommandResult exportBytes(const ExportContext& ctx, const AssetBlock& block, const std::string& path);
// The offsets listing of a block tree.
CommandResult exportOffsetsListing(const ExportContext& ctx, const AssetBlock& block, const std::string& path);
// A mesh as OBJ, or every mesh part of a model in turn. "Unable to open"
// (the block's file) when a mesh cannot be read.
CommandResult exportObj(const ExportContext& ctx, const AssetBlock& block, const std::string& path);
// A model's skeleton as SMD.
CommandResult exportSmd(const ExportContext& ctx, const AssetBlock& block, const std::string& path);
// An animation block as SMD files in the folder `path`: "skeleton.smd" and
// one file per animation, named after it (made safe, clashes numbered).
CommandResult exportAnimationSmds(const ExportContext& ctx, const AssetBlock& block, const std::string& path);
// The materials of an "#EMM" block as JSON.
CommandResult exportMaterialsJson(const ExportContext& ctx, const AssetBlock& block, const std::string& path);
// The three move lists of a "#BCM" block, as text or as JSON.
CommandResult exportMoveListsText(const ExportContext& ctx, const AssetBlock& block, const std::string& path);
CommandResult exportMoveListsJson(const ExportContext& ctx, const AssetBlock& block, const std::string& path);
// A shader's description and disassembly.
CommandResult exportShaderText(const ExportContext& ctx, const AssetBlock& block, const std::string& path);

// An OBJ's positions into a mesh of the same vertex count, with a numbered
// backup. Nothing (no message) when `path` is empty.
CommandResult importObjPositions(const ImportContext& ctx, const AssetBlock& block, const std::string& path);
// A file in the block's place, with a numbered backup: of exactly its size,
// or of any size when ctx.resize (the containers around it re-laid out);
// else refused with kSizeRefusal and offerResize set.
CommandResult importSameSize(const ImportContext& ctx, const AssetBlock& block, const std::string& path);

// Inject on a material value: the value ("0x" and its bytes), in an
// information box titled with the parameter's name. Writes nothing.
CommandResult showMaterialValue(EndianMode mode, const AssetBlock& block);

// The message of a file whose size differs from the block's.
inline constexpr const char* kSizeRefusal =
    "Invalid file size (must match target block size)"
    "Please export this DDS first to check its properties";

}  // namespace tavox
