#pragma once
// Extract of a texture block to a PNG picture: the top level decoded.

#include <string>

#include "assets/asset_block.h"
#include "commands/command_result.h"
#include "commands/session.h"

namespace tavox {

inline constexpr const char* kUnableToDecodeTexture = "Unable to decode texture";

// Reads the block, decodes its top level and writes it to `chosen` as PNG.
// Fails with "Unable to open" (the block's file), "Unable to decode texture:
// REASON" (the block's file; nothing is created), "Unable to create" and
// "Unable to write" (the chosen file).
CommandResult writeDdsPng(Session& session, const AssetBlock& block, const std::string& chosen);
CommandResult writeDdsPng(EndianMode mode, const AssetBlock& block, const std::string& chosen);

}  // namespace tavox
