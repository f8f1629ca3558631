#pragma once
// The layout of an EMG mesh, as parsed from its bytes.
//
// At the block's start E: "#EMG", at E+6 the u16 visibility flag; the mesh
// header (EmgMeshHeader) at R = E + 16, the 12 mesh floats at E+48. Every
// offset of the mesh header and its tables counts from R: the texture-set
// table (one u32 per set; a set is a u16 texture count, a u16 and 12 bytes
// per texture record), the submesh table (one u32 per submesh; a submesh is
// a 54-byte record followed by its u16 indices and its u16 bone table) and
// the vertex data (vertexCount x vertexSize bytes).

#include <cstdint>
#include <string>
#include <vector>

#include "assets/byte_order.h"
#include "assets/layout.h"
#include "model/emg.h"

namespace tavox {

struct EmgTextureSetLayout {
    int64_t slot = 0;        // its u32 in the texture-set table
    uint32_t setOffset = 0;  // from R
    int64_t start = 0;
    uint16_t textureCount = 0;
};

struct EmgSubmeshLayout {
    int64_t slot = 0;            // its u32 in the submesh table
    uint32_t submeshOffset = 0;  // from R
    int64_t start = 0;           // its 54-byte record; the arrays follow it
    uint16_t indexCount = 0;
    uint16_t boneTableSize = 0;
    std::string name;
};

struct EmgLayout {
    int64_t offset = 0;  // E
    int64_t size = 0;
    uint16_t visible = 0;
    EmgMeshHeader header{};
    int64_t textureSetTable = 0;
    int64_t submeshTable = 0;
    int64_t vertexData = 0;
    // The sets and submeshes whose table slots lie in the file.
    size_t textureSetCount = 0;
    size_t submeshCount = 0;
    // Submeshes `first` on, as far as the limits let the parse go.
    size_t first = 0;
    std::vector<EmgSubmeshLayout> submeshes;
    // Whole parses: the texture sets.
    std::vector<EmgTextureSetLayout> textureSets;
    LayoutStatus status;
};

EmgLayout parseEmgLayout(EndianMode mode, InputStream& in, int64_t offset, int64_t size, const LayoutLimits& limits = {});

// The layout as spans and pointers: the block header, the mesh header, the
// mesh floats, the texture-set table and sets, the submesh table, each
// submesh's record, indices and bone table, and the vertex data; the mesh
// header's three offsets and every table's offsets.
ContainerLayout containerLayout(const EmgLayout& emg, int64_t fileSize);

}  // namespace tavox
