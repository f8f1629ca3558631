#pragma once
// The machine-readable forms of the listings (`tavox tree`, `offsets`,
// `anims`, `bcm` with --json) and of what the batch export writes for
// materials and move tables: the same information as the text forms, as
// JSON documents. Names are written byte for byte (JsonStrings::ByteExact):
// bytes that are not UTF-8 come back exactly from the escapes \udc80-\udcff.

#include <string>

#include "anim/animation.h"
#include "assets/asset_block.h"
#include "assets/byte_order.h"
#include "assets/container_viewer.h"
#include "formats/bcm.h"
#include "formats/json_writer.h"

namespace tavox {

// One file of `tree`: {"path", "truncated", "root"}, where every item is
// {"number", "caption", "name", "type", "offset", "size", "children"},
// numbered depth-first from 0 as the text form numbers them.
void writeTreeJson(JsonWriter& j, const TreeItem& top, bool truncated);
// The members of one item of that listing before its children, numbering it.
void writeItemMembers(JsonWriter& j, const TreeItem& item, int64_t& number);

// The offsets listing of a block tree: {"path", "root"}, every block
// {"name", "type", "offset", "size", "children"} in depth-first order.
std::string offsetsJson(const AssetBlock& block);

// `anims`: {"block", "bones", "animations": [{"name", "duration", "tracks"}]}.
std::string animsJson(const AssetBlock& block, const AnimationSet& set);

// `bcm` and the move-table export: {"block", "tables": [{"title", "moves":
// [{"name", "inputs": [{"direction", "symbol", "value", "marked"}]}]}]}.
std::string bcmJson(const AssetBlock& block, const BCMTables& tables);

// The materials of an "#EMM" block as listed in its tree: {"block",
// "materials": [{"name", "offset", "size", "values": [{"name", "value",
// "offset", "size"}]}]}, each value "0x" and its bytes in file order. A
// value that lies past the end of the file is null. False when the file
// cannot be opened.
bool materialsJson(EndianMode mode, const AssetBlock& emm, std::string& json);

// {"name", "type", "offset", "size"} of a block.
void writeBlockJson(JsonWriter& j, const AssetBlock& block);

}  // namespace tavox
