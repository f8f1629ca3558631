#include "writers/shader_writer.h"

#include <cstring>

namespace tavox::writers {

namespace {

constexpr uint32_t kEnd = 0x0000FFFF;

// An instruction token: opcode and the number of operand tokens that follow.
constexpr uint32_t instruction(uint32_t opcode, uint32_t operands) { return opcode | operands << 24; }

uint32_t floatBits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

}  // namespace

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

}  // namespace tavox::writers
