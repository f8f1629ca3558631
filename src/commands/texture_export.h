#pragma once
// A texture block as a PNG picture: its top level decoded.

#include <string>

#include "assets/asset_block.h"
#include "commands/command_result.h"
#include "commands/forms.h"

namespace tavox {

inline constexpr const char* kUnableToDecodeTexture = "Unable to decode texture";

// Reads the block, decodes its top level and writes it to `path` as PNG.
// Fails with "Unable to open" (the block's file), "Unable to decode texture:
// REASON" (the block's file; nothing is created), "Unable to create" and
// "Unable to write" (the chosen file).
CommandResult exportPng(const ExportContext& ctx, const AssetBlock& block, const std::string& path);

}  // namespace tavox
