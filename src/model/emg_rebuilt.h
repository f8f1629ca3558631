#pragma once
// A mesh written anew over an old one: new vertices and submeshes, with
// every field the program does not interpret taken from the old block.
//
// Kept from the old EMG: its 16-byte block header (visibility and the
// unnamed bytes), the mesh header's unnamed fields, the mesh floats, every
// texture set as it is (all of its records, all of their bytes), the vertex
// size and the strips-or-lists choice; of each submesh, the record of the
// old submesh it comes from (its floats, texture-set number and the 32
// bytes of its name as stored), with its counts made anew. The layout is
// the usual one: headers, texture-set table and sets, submesh table and
// submeshes (4-byte aligned), vertex data (16-byte aligned).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "assets/byte_order.h"

namespace tavox {

struct RebuiltSubmesh {
    size_t from = 0;                // the old submesh whose record it takes
    std::vector<uint16_t> indices;  // a strip or a list, as the mesh has them
    std::vector<uint16_t> bones;    // its bone table
    bool rename = false;            // a new submesh: `name` in place of the old record's
    std::string name;               // written into 32 bytes (cut when longer)
};

struct RebuiltEmg {
    uint32_t vertexCount = 0;
    std::vector<uint8_t> vertices;  // vertexCount x the old vertex size, machine order
    std::vector<RebuiltSubmesh> submeshes;
};

// The new block's bytes in `mode` (the vertices' bytes are taken over, not
// copied); empty (with `why`) when the old block's structures cannot be read.
std::vector<uint8_t> writeRebuiltEmg(EndianMode mode, const std::vector<uint8_t>& old, RebuiltEmg&& mesh,
                                     std::string* why = nullptr);

}  // namespace tavox
