#pragma once
// EMG meshes: one vertex buffer in a fixed vertex format, submeshes (index
// lists with a name, a texture-set number and a bone table) and texture sets.
//
// EmgMesh is plain data. The vertex bytes of the three known formats are kept
// in machine order, laid out exactly as stored in a little-endian file, so a
// renderer can copy `vertices` into a GPU vertex buffer as they are and
// describe them with emgVertexLayout(). Other vertex sizes are opaque bytes,
// copied as stored.
//
// File layout (offsets from the block start E; the mesh header's offsets
// count from R = E + 16):
//   E+0  "#EMG"   E+6 u16 visible (1 shown, anything else hidden)
//   E+16 mesh header (32 bytes, EmgMeshHeader)   E+48 12 x f32 meshFloats
//   texture-set table, texture sets, submesh table, submeshes, vertex data.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "assets/byte_order.h"
#include "assets/container_viewer.h"

namespace tavox {

// The mesh header at E + 16.
struct EmgMeshHeader {
    uint16_t unknown0;
    uint16_t unknown2;
    uint16_t textureSetCount;
    uint16_t unknown6;
    uint32_t unknown8;
    uint32_t textureSetTableOffset;  // from R
    uint16_t vertexCount;
    uint16_t vertexSize;             // bytes per vertex; selects the format
    uint32_t vertexDataOffset;       // from R
    uint16_t strips;                 // 0: triangle lists, else triangle strips
    uint16_t submeshCount;
    uint32_t submeshTableOffset;     // from R
};
static_assert(sizeof(EmgMeshHeader) == 32);
inline constexpr RecordLayout kEmgMeshHeaderLayout{{2, 4}, {4, 2}, {2, 2}, {4, 1}, {2, 2}, {4, 1}};

// A texture record of a texture set; only byte 1, the texture number, is used.
struct EmgTextureRecord {
    uint8_t unknown0;
    uint8_t textureIndex;
    uint16_t unknown2;
    uint32_t unknown4;
    uint32_t unknown8;
};
static_assert(sizeof(EmgTextureRecord) == 12);
inline constexpr RecordLayout kEmgTextureRecordLayout{{1, 2}, {2, 1}, {4, 2}};

// The fixed part of a submesh; its indices and bone table follow it.
#pragma pack(push, 1)
struct EmgSubmeshHeader {
    float floats[4];
    uint16_t textureSetIndex;
    uint16_t indexCount;
    uint16_t boneTableSize;
    char name[32];
};
#pragma pack(pop)
static_assert(sizeof(EmgSubmeshHeader) == 54);
inline constexpr RecordLayout kEmgSubmeshHeaderLayout{{4, 4}, {2, 3}, {1, 32}};

// Where the attributes of a known vertex format lie inside one vertex, in
// bytes; -1 when the format has no such attribute. Positions are always at 0.
struct EmgVertexLayout {
    int normal = -1;        // 3 x f32
    int texCoord = -1;      // 2 x f32
    int tangent = -1;       // 3 x f32
    int colour = -1;        // one u32, ARGB
    int blendIndices = -1;  // 4 bytes, positions in the submesh's bone table
    int blendWeights = -1;  // 3 x f32; the fourth weight is 1 - their sum
    bool known = false;     // false: opaque bytes (only the first 12 are a position)
};
// The layouts of the 64-, 40- and 32-byte formats; other sizes are opaque.
EmgVertexLayout emgVertexLayout(uint32_t vertexSize);

inline constexpr uint16_t kNoTexture = 0xFFFF;

struct EmgTextureSet {
    uint16_t textureIndex0 = kNoTexture;  // colour texture (first record)
    uint16_t textureIndex1 = kNoTexture;  // normal map (second record)
};

struct EmgSubmesh {
    std::array<float, 4> floats{};  // kept, not interpreted
    uint16_t textureSetIndex = 0;
    std::vector<uint16_t> indices;  // 0-based vertex numbers: a strip or a list
    std::vector<uint16_t> bones;    // bone table: skeleton bone of each blend index
    std::string name;
};

struct EmgMesh {
    bool strips = false;  // every submesh is one triangle strip; else triangle lists
    uint32_t vertexSize = 0;
    uint32_t vertexCount = 0;
    // vertexCount * vertexSize bytes; machine order for the known formats.
    std::vector<uint8_t> vertices;
    std::vector<EmgTextureSet> textureSets;
    std::vector<EmgSubmesh> submeshes;
    std::array<float, 12> meshFloats{};  // kept, not interpreted

    uint32_t submeshCount() const { return static_cast<uint32_t>(submeshes.size()); }
    uint32_t textureSetCount() const { return static_cast<uint32_t>(textureSets.size()); }
    void clear();

    // Reads the EMG block at `offset` of the file. False when the file cannot
    // be opened or the block is not "#EMG" (the mesh is then unchanged), when
    // `requireVisible` is set and the part is hidden, or when any structure
    // lies outside the file (the mesh is then empty).
    bool readEmg(EndianMode mode, const std::string& path, int64_t offset, bool requireVisible);
    // The same from an open stream.
    bool readEmg(EndianMode mode, InputStream& in, int64_t offset, bool requireVisible);
};

// Converts vertex bytes read as stored in a big-endian file to machine order
// in place: every 32-bit field is swapped except the blend-index byte group.
// Opaque formats are left as they are.
void swapEmgVertices(uint8_t* data, uint32_t vertexSize, size_t count);
// The same from `src` into `dst` (equal or not overlapping).
void swapEmgVertices(uint8_t* dst, const uint8_t* src, uint32_t vertexSize, size_t count);
// Swaps the bytes of n 16-bit values in place.
void swapU16Values(uint16_t* values, size_t n);

// The tree reader of "#EMG" blocks: marks hidden parts with "[OFF]" and
// appends " (name)" to the caption for every submesh (model/emg_layout.h
// parses the mesh's structures).
void listEmg(BlockListing& listing);

}  // namespace tavox
