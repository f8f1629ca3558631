#pragma once
// The constant table a shader compiler leaves in a comment block of the
// token stream (the block's data starts with "CTAB"): which uniform lives in
// which registers, with its type. Only read for display; any bytes are
// accepted and a damaged table reads as far as its offsets allow. The
// strings are views into the table's bytes (constants may share a name, so
// nothing is copied per constant): the bytes must outlive the table.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavox {

// The register file a constant occupies.
enum class ConstantRegisterSet : uint16_t { Bool = 0, Int4 = 1, Float4 = 2, Sampler = 3 };

// The shape of a constant's type.
enum class ConstantClass : uint16_t { Scalar = 0, Vector = 1, MatrixRows = 2, MatrixColumns = 3, Object = 4, Struct = 5 };

// The element type of a constant's type (objects: textures, samplers, shaders).
enum class ConstantType : uint16_t {
    Void = 0, Bool = 1, Int = 2, Float = 3, String = 4,
    Texture = 5, Texture1D = 6, Texture2D = 7, Texture3D = 8, TextureCube = 9,
    Sampler = 10, Sampler1D = 11, Sampler2D = 12, Sampler3D = 13, SamplerCube = 14,
    PixelShader = 15, VertexShader = 16, PixelFragment = 17, VertexFragment = 18, Unsupported = 19,
};

struct ShaderConstant {
    std::string_view name;
    ConstantRegisterSet registerSet = ConstantRegisterSet::Float4;
    uint16_t registerIndex = 0;
    uint16_t registerCount = 0;
    bool hasType = false;  // false when the type record lies outside the table
    ConstantClass typeClass = ConstantClass::Scalar;
    ConstantType type = ConstantType::Float;
    uint16_t rows = 0;
    uint16_t columns = 0;
    uint16_t elements = 0;  // array length, 1 (or 0) for a single value
};

struct ShaderConstantTable {
    std::string_view creator;
    std::string_view target;  // "ps_3_0", ...
    std::vector<ShaderConstant> constants;
    std::string problem;  // empty when every offset lies inside the table
};

// The four bytes that open a constant table's comment data.
constexpr uint32_t kConstantTableCode = 0x42415443;  // "CTAB" read little-endian

// Reads the table from the comment data after the "CTAB" code (offsets in
// the table count from there). Names and strings keep their bytes; each
// ends at its first NUL or at the end of the data.
ShaderConstantTable readConstantTable(const uint8_t* data, size_t size);

// The type as the shader language writes it: "float4", "row_major float4x4",
// "sampler2D", "bool", "struct"; "?" for values the format does not define.
std::string constantTypeName(const ShaderConstant& c);

// The register a constant starts at: "c4", "s0", "i1", "b2".
std::string constantRegisterName(const ShaderConstant& c);

}  // namespace tavox
