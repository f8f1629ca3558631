/*
 * Decodes a constant table held in memory into records, and spells a record's type and register
 * for display. readConstantTable takes the header, then walks the fixed-size records it points to,
 * following each record's offsets to a name and a type. An offset that leads outside the data
 * costs just that field: the first such fault goes into `problem` and reading goes on. The two
 * naming functions work from one record alone and turn values outside the enums into "?".
 */
#include "formats/shader_ctab.h"

#include <iterator>

namespace tavox {

namespace {

constexpr size_t kHeaderSize = 28;    // size, creator, version, count, info offset, flags, target
constexpr size_t kConstantSize = 20;  // name, set, index, count, reserved, type offset, default offset
constexpr size_t kTypeSize = 16;      // class, type, rows, columns, elements, members, member offset

uint16_t u16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t u32At(const uint8_t* p) {
    // Each byte is widened before its shift: p[3] << 24 on a promoted int could run into the sign
    // bit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The NUL-terminated string at `offset`; false when the offset lies outside.
bool stringAt(const uint8_t* data, size_t size, uint32_t offset, std::string_view& out) {
    if (offset >= size) return false;
    const auto* p = reinterpret_cast<const char*>(data + offset);
    out = std::string_view(p, size - offset);
    // With no NUL, find gives npos and substr keeps everything up to the end of the data.
    out = out.substr(0, out.find('\0'));
    return true;
}

}  // namespace

ShaderConstantTable readConstantTable(const uint8_t* data, size_t size) {
    ShaderConstantTable table;
    if (!data || size < kHeaderSize) {
        table.problem = "the table is shorter than its header";
        return table;
    }
    // Keeps the first problem; later ones are dropped, so the message names the earliest fault in
    // reading order.
    auto note = [&](const std::string& p) {
        if (table.problem.empty()) table.problem = p;
    };
    if (!stringAt(data, size, u32At(data + 4), table.creator)) note("the creator lies outside the table");
    if (!stringAt(data, size, u32At(data + 24), table.target)) note("the target lies outside the table");
    const uint32_t count = u32At(data + 12);
    const uint32_t infoOffset = u32At(data + 16);
    // Only the records that lie inside the table are read.
    const size_t room = infoOffset <= size ? (size - infoOffset) / kConstantSize : 0;
    if (count > room) note("the constant list runs past the end of the table");
    // The count is a claim from the data, so it is capped before reserve and the loop use it. With
    // size 100 and infoOffset 28, room is 72 / 20 = 3: a count of 5 is noted and three records are
    // read.
    const size_t readable = count < room ? count : room;
    table.constants.reserve(readable);
    for (size_t i = 0; i < readable; ++i) {
        const uint8_t* r = data + infoOffset + i * kConstantSize;
        ShaderConstant c;
        if (!stringAt(data, size, u32At(r), c.name)) note("a constant's name lies outside the table");
        c.registerSet = static_cast<ConstantRegisterSet>(u16At(r + 4));
        c.registerIndex = u16At(r + 6);
        c.registerCount = u16At(r + 8);
        const uint32_t typeOffset = u32At(r + 12);
        // Comparing typeOffset with size first keeps the subtraction from wrapping around.
        if (typeOffset <= size && size - typeOffset >= kTypeSize) {
            const uint8_t* t = data + typeOffset;
            c.hasType = true;
            c.typeClass = static_cast<ConstantClass>(u16At(t));
            c.type = static_cast<ConstantType>(u16At(t + 2));
            c.rows = u16At(t + 4);
            c.columns = u16At(t + 6);
            c.elements = u16At(t + 8);
        } else {
            note("a constant's type lies outside the table");
        }
        table.constants.push_back(std::move(c));
    }
    return table;
}

std::string constantTypeName(const ShaderConstant& c) {
    if (!c.hasType) return "?";
    static const char* const kTypes[] = {
        "void",      "bool",      "int",       "float",       "string",       "texture",       "texture1D",
        "texture2D", "texture3D", "textureCUBE", "sampler",   "sampler1D",    "sampler2D",     "sampler3D",
        "samplerCUBE", "pixelshader", "vertexshader", "pixelfragment", "vertexfragment", "unsupported",
    };
    const auto type = static_cast<size_t>(c.type);
    // kTypes is indexed by the enum's value, so its order must match ConstantType; the bound
    // covers values the table does not have.
    const std::string base = type < std::size(kTypes) ? kTypes[type] : "?";
    switch (c.typeClass) {
        case ConstantClass::Scalar: return base;
        // A vector's length is its column count: Float with 4 columns gives "float4".
        case ConstantClass::Vector: return base + std::to_string(c.columns);
        case ConstantClass::MatrixRows:
            return "row_major " + base + std::to_string(c.rows) + "x" + std::to_string(c.columns);
        case ConstantClass::MatrixColumns: return base + std::to_string(c.rows) + "x" + std::to_string(c.columns);
        case ConstantClass::Object: return base;
        case ConstantClass::Struct: return "struct";
    }
    // Reached for a class value outside 0 to 5, which the cast from the file lets through.
    return "?";
}

std::string constantRegisterName(const ShaderConstant& c) {
    const char* prefix = "?";
    switch (c.registerSet) {
        case ConstantRegisterSet::Bool: prefix = "b"; break;
        case ConstantRegisterSet::Int4: prefix = "i"; break;
        case ConstantRegisterSet::Float4: prefix = "c"; break;
        case ConstantRegisterSet::Sampler: prefix = "s"; break;
    }
    return prefix + std::to_string(c.registerIndex);
}

}  // namespace tavox
