#pragma once
// Writers for EMO models, EMG meshes and EMM material files, in either byte
// order: the fixtures of the tests and the demo model are made with them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "writers/byte_writer.h"

namespace tavox::writers {

// --- EMG --------------------------------------------------------------------

// One vertex with every attribute any format has; each format writes the
// attributes it holds (64 bytes: all; 40: position, normal, blend indices and
// weights; 32: position, normal, texture coordinate).
struct EmgVertexDesc {
    std::array<float, 3> position{};
    std::array<float, 3> normal{0.0f, 0.0f, 1.0f};
    std::array<float, 2> texCoord{};
    std::array<float, 3> tangent{1.0f, 0.0f, 0.0f};
    uint32_t colour = 0xFFFFFFFF;               // ARGB, one 32-bit value
    std::array<uint8_t, 4> blendIndices{};       // never swapped
    std::array<float, 3> blendWeights{1.0f, 0.0f, 0.0f};
};

struct EmgSubmeshDesc {
    std::string name;  // written into 32 bytes (cut when longer)
    uint16_t textureSetIndex = 0;
    std::vector<uint16_t> indices;
    std::vector<uint16_t> bones;
    std::array<float, 4> floats{};
};

struct EmgDesc {
    uint16_t visible = 1;       // 1 shown; anything else hidden
    uint16_t vertexSize = 64;   // 64, 40, 32 or any other (opaque)
    bool strips = false;
    std::vector<EmgVertexDesc> vertices;  // the known formats
    // Opaque formats: `opaqueCount` vertices of vertexSize raw bytes each,
    // written as they are in both byte orders.
    Bytes opaqueVertices;
    uint16_t opaqueCount = 0;
    // Each texture set is its records' texture numbers (0, 1, 3, ... records).
    std::vector<std::vector<uint8_t>> textureSets;
    std::vector<EmgSubmeshDesc> submeshes;
    std::array<float, 12> meshFloats{};
};

// An EMG block: the 16-byte block header, the mesh header, meshFloats, the
// texture-set table and sets, the submesh table and submeshes, then the
// vertex data (16-byte aligned). Offsets count from the mesh header (byte 16).
Bytes writeEmg(EndianMode mode, const EmgDesc& desc);

// Where writeEmg put things, for tests that damage or inspect a block.
struct EmgLayout {
    size_t textureSetTable = 0;  // absolute, from the block start
    size_t submeshTable = 0;
    std::vector<size_t> submeshes;
    size_t vertexData = 0;
};
Bytes writeEmg(EndianMode mode, const EmgDesc& desc, EmgLayout& layout);

// --- EMO --------------------------------------------------------------------

// An EMO model of the given parts (complete blocks, normally writeEmg
// output, stored in this order) and a skeleton section.
//
// `skeleton` is a complete skeleton section whose internal offsets count
// from its own first byte; it is stored as it is, 16-byte aligned, and the
// header's skeletonOffset points at it. Without one, a minimal empty section
// is written: 36 bytes of zeros (bone count 0, no tables, no model matrix).
//
// Layout: 20-byte header (partTableOffset = 32), the part table at 32 (u16
// count, 6 zero bytes, one u32 per part counted from table + 16), the
// skeleton section, then the parts, each 16-byte aligned; the last part ends
// the block.
Bytes writeEmo(EndianMode mode, const std::vector<Bytes>& parts, const std::optional<Bytes>& skeleton = std::nullopt);

// --- EMM --------------------------------------------------------------------

struct EmmParameterDesc {
    std::string name;
    Bytes value;  // written as stored; 4 bytes for names ending in "_W", else 8
};
struct EmmMaterialDesc {
    std::string name;
    std::vector<EmmParameterDesc> parameters;
};
// An EMM file: header (materialTableOffset = 16), the material table, then
// each material (32-byte name, then its parameters: 32-byte name and value).
// A value shorter than its slot is padded with zeros, a longer one cut.
Bytes writeEmm(EndianMode mode, const std::vector<EmmMaterialDesc>& materials);

}  // namespace tavox::writers
