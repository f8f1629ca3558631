/*
 * Builds Direct3D shader token streams and turns them into bytes. ShaderTokenWriter starts with
 * the version token, collects instructions through put, and hands over its tokens in finish, which
 * must be the last call. pixelShaderTokens uses it for a small textured shader, with deliberate
 * flaws chosen by the options, and writePixelShader serialises the result.
 */
#include "writers/shader_writer.h"

#include <cstring>

namespace tavox::writers {

// Copies the bits rather than converting the value, so 1.0f gives 0x3F800000. memcpy avoids
// reading a float through an integer pointer, which is undefined.
uint32_t floatBits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

std::vector<uint32_t> pixelShaderTokens(const PixelShaderOptions& o) {
    using R = ShaderRegister;
    uint32_t version = kPixelShader30;
    if (o.flaw == ShaderFlaw::VertexShaderVersion) version = versionToken(false, 3, 0);
    if (o.flaw == ShaderFlaw::Version20) version = versionToken(true, 2, 0);
    ShaderTokenWriter w(version);
    if (!o.comment.empty() || o.endLookalikes) {
        // Rounds up to whole words with zero filling: 5 characters take 2 words and leave 3 zero
        // bytes.
        std::vector<uint32_t> words((o.comment.size() + 3) / 4, 0);
        if (!o.comment.empty()) std::memcpy(words.data(), o.comment.data(), o.comment.size());
        // Puts the end token's value inside the comment, so a reader that searches for it instead
        // of skipping by length stops too early.
        if (o.endLookalikes) words.push_back(kEndToken);
        w.comment(words);
    }
    // def c0, r, g, b, a  (a denormal with the end token's bits as w when asked)
    w.op(ShaderOp::Def, {destToken(R::Const, 0), floatBits(o.colour[0]), floatBits(o.colour[1]), floatBits(o.colour[2]),
                         o.endLookalikes ? kEndToken : floatBits(o.colour[3])});
    // dcl_texcoord0 v0.xy
    constexpr uint32_t kXY = 3;
    w.op(ShaderOp::Dcl, {usageToken(kUsageTexCoord, 0), destToken(R::Input, 0, kXY)});
    // dcl_2d s0
    w.op(ShaderOp::Dcl, {samplerToken(kTexture2D), destToken(R::Sampler, 0)});
    // Puts an operand where an instruction is expected, so reading breaks after valid
    // declarations.
    if (o.flaw == ShaderFlaw::ParameterToken) w.token(sourceToken(R::Temp, 0));
    // texld r0, v0, s0
    w.op(ShaderOp::Tex, {destToken(R::Temp, 0), sourceToken(R::Input, 0), sourceToken(R::Sampler, 0)});
    // mul r0, r0, c0
    w.op(ShaderOp::Mul, {destToken(R::Temp, 0), sourceToken(R::Temp, 0), sourceToken(R::Const, 0)});
    // mov oC0, r0
    w.op(ShaderOp::Mov, {destToken(R::ColorOut, 0), sourceToken(R::Temp, 0)});
    if (o.flaw == ShaderFlaw::TruncatedInstruction) {
        // add with one of its three operands
        w.token(withLength(instructionToken(ShaderOp::Add), 3));
        w.token(destToken(R::Temp, 0));
        return w.finish(false);
    }
    return w.finish(o.flaw != ShaderFlaw::NoEndToken);
}

Bytes writePixelShader(const PixelShaderOptions& options) {
    Bytes bytes = writeShaderTokens(pixelShaderTokens(options));
    // Added as raw bytes after the tokens, so the total need not be a multiple of 4.
    bytes.insert(bytes.end(), options.trailingBytes, 0xCD);
    return bytes;
}

// --- Any token stream ------------------------------------------------------

ShaderTokenWriter::ShaderTokenWriter(uint32_t version) : major_(versionMajor(version)) { tokens_.push_back(version); }

void ShaderTokenWriter::put(uint32_t instruction, const uint32_t* operands, size_t count) {
    // The length counts the operands without the instruction token, so a mul gets 3. When
    // models2() is false the instruction goes in without a length.
    if (models2()) instruction = withLength(instruction, static_cast<uint32_t>(count));
    tokens_.push_back(instruction);
    tokens_.insert(tokens_.end(), operands, operands + count);
}

// `predicated` just sets the bit; the predicate register has to be among `operands`, where it is
// counted in the length.
void ShaderTokenWriter::op(ShaderOp opcode, const std::vector<uint32_t>& operands, uint32_t controls,
                           bool predicated) {
    put(instructionToken(opcode, controls) | (predicated ? kPredicatedBit : 0u), operands.data(), operands.size());
}

void ShaderTokenWriter::coissued(ShaderOp opcode, const std::vector<uint32_t>& operands) {
    put(instructionToken(opcode) | kCoissueBit, operands.data(), operands.size());
}

void ShaderTokenWriter::def(uint32_t reg, float x, float y, float z, float w) {
    op(ShaderOp::Def, {destToken(ShaderRegister::Const, reg), floatBits(x), floatBits(y), floatBits(z), floatBits(w)});
}

void ShaderTokenWriter::comment(const std::vector<uint32_t>& words) {
    // Comments bypass put because their token carries the word count in its own form, whatever the
    // shader version.
    tokens_.push_back(commentToken(static_cast<uint32_t>(words.size())));
    tokens_.insert(tokens_.end(), words.begin(), words.end());
}

std::vector<uint32_t> ShaderTokenWriter::finish(bool endToken) {
    if (endToken) tokens_.push_back(kEndToken);
    // Moves the tokens out, so the writer no longer holds the stream afterwards.
    return std::move(tokens_);
}

Bytes writeShaderTokens(const std::vector<uint32_t>& tokens) {
    // Fixed to little-endian, so the bytes do not depend on the host.
    ByteWriter w(EndianMode::Little);
    for (uint32_t t : tokens) w.u32(t);
    return w.take();
}

}  // namespace tavox::writers
