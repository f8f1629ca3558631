#pragma once
// A hint for an OBJ refused for its vertex count: both counts and the
// likely cause (an importer that drops the vertices no face uses, as
// Blender's OBJ importer does).

#include <string>

#include "assets/asset_block.h"
#include "assets/byte_order.h"

namespace tavox {

// "The OBJ has N vertices, the mesh M: ..." for an "#EMG" block and an OBJ
// file; empty when either cannot be read.
std::string vertexCountHint(EndianMode mode, const AssetBlock& block, const std::string& objPath);

}  // namespace tavox
