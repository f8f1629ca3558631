#include "writers/shader_writer.h"

#include <cstring>

namespace tavox::writers {

namespace {

constexpr uint32_t kEnd = 0x0000FFFF;

// An instruction token: opcode and the number of operand tokens that follow.
constexpr uint32_t instruction(uint32_t opcode, uint32_t operands) { return opcode | operands << 24; }

}  // namespace

uint32_t floatBits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

std::vector<uint32_t> pixelShaderTokens(const PixelShaderOptions& o) {
    std::vector<uint32_t> t;
    switch (o.flaw) {
        case ShaderFlaw::VertexShaderVersion: t.push_back(0xFFFE0300); break;
        case ShaderFlaw::Version20: t.push_back(0xFFFF0200); break;
        default: t.push_back(0xFFFF0300); break;
    }
    if (!o.comment.empty() || o.endLookalikes) {
        std::vector<uint32_t> words((o.comment.size() + 3) / 4, 0);
        std::memcpy(words.data(), o.comment.data(), o.comment.size());
        if (o.endLookalikes) words.push_back(kEnd);
        t.push_back(0xFFFE | static_cast<uint32_t>(words.size()) << 16);
        t.insert(t.end(), words.begin(), words.end());
    }
    // def c0, r, g, b, a  (a denormal with the end token's bits as w when asked)
    t.push_back(instruction(0x51, 5));
    t.push_back(0xA00F0000);
    t.push_back(floatBits(o.colour[0]));
    t.push_back(floatBits(o.colour[1]));
    t.push_back(floatBits(o.colour[2]));
    t.push_back(o.endLookalikes ? kEnd : floatBits(o.colour[3]));
    // dcl_texcoord0 v0.xy
    t.push_back(instruction(0x1F, 2));
    t.push_back(0x80000005);
    t.push_back(0x90030000);
    // dcl_2d s0
    t.push_back(instruction(0x1F, 2));
    t.push_back(0x90000000);
    t.push_back(0xA00F0800);
    if (o.flaw == ShaderFlaw::ParameterToken) t.push_back(0x80E40000);
    // texld r0, v0, s0
    t.push_back(instruction(0x42, 3));
    t.push_back(0x800F0000);
    t.push_back(0x90E40000);
    t.push_back(0xA0E40800);
    // mul r0, r0, c0
    t.push_back(instruction(0x05, 3));
    t.push_back(0x800F0000);
    t.push_back(0x80E40000);
    t.push_back(0xA0E40000);
    // mov oC0, r0
    t.push_back(instruction(0x01, 2));
    t.push_back(0x800F0800);
    t.push_back(0x80E40000);
    if (o.flaw == ShaderFlaw::TruncatedInstruction) {
        t.push_back(instruction(0x02, 3));  // add with one of its three operands
        t.push_back(0x800F0000);
        return t;
    }
    if (o.flaw != ShaderFlaw::NoEndToken) t.push_back(kEnd);
    return t;
}

Bytes writePixelShader(const PixelShaderOptions& options) {
    ByteWriter w(EndianMode::Little);
    for (uint32_t token : pixelShaderTokens(options)) w.u32(token);
    w.pad(options.trailingBytes, 0xCD);
    return w.take();
}

// --- Any token stream ------------------------------------------------------

namespace {

constexpr uint32_t kParameter = 0x80000000u;

// Bit 31, the register type split over bits 28-30 and 11-12, the number.
uint32_t registerBits(ShaderRegister type, uint32_t number) {
    const auto t = static_cast<uint32_t>(type);
    return kParameter | (t & 7) << 28 | (t & 0x18) << 8 | (number & 0x7FF);
}

}  // namespace

uint32_t versionToken(bool pixel, uint32_t major, uint32_t minor) {
    return (pixel ? 0xFFFF0000u : 0xFFFE0000u) | major << 8 | minor;
}

uint32_t destToken(ShaderRegister type, uint32_t number, uint32_t mask, uint32_t modifiers, uint32_t shift,
                   bool relative) {
    return registerBits(type, number) | (relative ? 0x2000u : 0u) | (mask & 0xF) << 16 | (modifiers & 0xF) << 20 |
           (shift & 0xF) << 24;
}

uint32_t sourceToken(ShaderRegister type, uint32_t number, uint32_t swizzle, SourceModifier modifier, bool relative) {
    return registerBits(type, number) | (relative ? 0x2000u : 0u) | (swizzle & 0xFF) << 16 |
           static_cast<uint32_t>(modifier) << 24;
}

uint32_t loopAddressToken() { return sourceToken(ShaderRegister::Loop, 0, kNoSwizzle); }
uint32_t a0AddressToken(uint32_t component) { return sourceToken(ShaderRegister::Address, 0, replicate(component)); }
uint32_t usageToken(uint32_t usage, uint32_t index) { return kParameter | (usage & 0x1F) | (index & 0xF) << 16; }
uint32_t samplerToken(uint32_t textureType) { return kParameter | (textureType & 0xF) << 27; }

ShaderTokenWriter::ShaderTokenWriter(uint32_t version) : major_(version >> 8 & 0xFF) { tokens_.push_back(version); }

void ShaderTokenWriter::put(uint32_t instruction, const uint32_t* operands, size_t count) {
    if (models2()) instruction |= static_cast<uint32_t>(count) << 24;
    tokens_.push_back(instruction);
    tokens_.insert(tokens_.end(), operands, operands + count);
}

void ShaderTokenWriter::op(ShaderOp opcode, const std::vector<uint32_t>& operands, uint32_t controls,
                           bool predicated) {
    put(static_cast<uint32_t>(opcode) | (controls & 0xFF) << 16 | (predicated ? 0x10000000u : 0u), operands.data(),
        operands.size());
}

void ShaderTokenWriter::coissued(ShaderOp opcode, const std::vector<uint32_t>& operands) {
    put(static_cast<uint32_t>(opcode) | 0x40000000u, operands.data(), operands.size());
}

void ShaderTokenWriter::def(uint32_t reg, float x, float y, float z, float w) {
    op(ShaderOp::Def, {destToken(ShaderRegister::Const, reg), floatBits(x), floatBits(y), floatBits(z), floatBits(w)});
}

void ShaderTokenWriter::comment(const std::vector<uint32_t>& words) {
    tokens_.push_back(0xFFFE | static_cast<uint32_t>(words.size()) << 16);
    tokens_.insert(tokens_.end(), words.begin(), words.end());
}

std::vector<uint32_t> ShaderTokenWriter::finish(bool endToken) {
    if (endToken) tokens_.push_back(kEnd);
    return std::move(tokens_);
}

std::vector<uint32_t> constantTableWords(const ShaderConstantTable& table, uint32_t version) {
    // Offsets count from the byte after "CTAB": the header, the constant
    // records, one type record each, then the strings.
    constexpr uint32_t kHeader = 28, kRecord = 20, kType = 16;
    const auto count = static_cast<uint32_t>(table.constants.size());
    ByteWriter w(EndianMode::Little);
    const uint32_t records = kHeader;
    const uint32_t types = records + count * kRecord;
    uint32_t strings = types + count * kType;
    std::vector<std::string_view> texts = {table.creator, table.target};
    for (const ShaderConstant& c : table.constants) texts.push_back(c.name);
    std::vector<uint32_t> offsets;
    for (std::string_view t : texts) {
        offsets.push_back(strings);
        strings += static_cast<uint32_t>(t.size() + 1);
    }
    w.u32(kHeader);
    w.u32(offsets[0]);
    w.u32(version);
    w.u32(count);
    w.u32(records);
    w.u32(0);  // flags
    w.u32(offsets[1]);
    for (uint32_t i = 0; i < count; ++i) {
        const ShaderConstant& c = table.constants[i];
        w.u32(offsets[2 + i]);
        w.u16(static_cast<uint16_t>(c.registerSet));
        w.u16(c.registerIndex);
        w.u16(c.registerCount);
        w.u16(0);
        w.u32(types + i * kType);
        w.u32(0);  // no default value
    }
    for (const ShaderConstant& c : table.constants) {
        w.u16(static_cast<uint16_t>(c.typeClass));
        w.u16(static_cast<uint16_t>(c.type));
        w.u16(c.rows);
        w.u16(c.columns);
        w.u16(c.elements);
        w.u16(0);  // struct members
        w.u32(0);
    }
    for (std::string_view t : texts) w.cString(std::string(t));
    w.alignTo(4);
    std::vector<uint32_t> words = {0x42415443};  // "CTAB"
    const Bytes& b = w.data();
    for (size_t i = 0; i < b.size(); i += 4)
        words.push_back(static_cast<uint32_t>(b[i]) | static_cast<uint32_t>(b[i + 1]) << 8 |
                        static_cast<uint32_t>(b[i + 2]) << 16 | static_cast<uint32_t>(b[i + 3]) << 24);
    return words;
}

std::vector<uint32_t> textWords(const std::string& text) {
    std::vector<uint32_t> words((text.size() + 4) / 4, 0);
    std::memcpy(words.data(), text.data(), text.size());
    return words;
}

Bytes writeShaderTokens(const std::vector<uint32_t>& tokens) {
    ByteWriter w(EndianMode::Little);
    for (uint32_t t : tokens) w.u32(t);
    return w.take();
}

}  // namespace tavox::writers
