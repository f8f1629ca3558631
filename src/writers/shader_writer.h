#pragma once
// Compiled pixel-shader token streams (shader model 3), well formed and
// broken. Tokens are little-endian 32-bit words in both byte orders: the
// program recognises a shader by its little-endian version token.

#include <cstdint>
#include <string>
#include <vector>

#include "formats/shader_isa.h"
#include "writers/byte_writer.h"

namespace tavox::writers {

enum class ShaderFlaw {
    None,
    NoEndToken,           // the stream stops after its last instruction
    VertexShaderVersion,  // version token 0xFFFE0300
    Version20,            // version token 0xFFFF0200 (pixel shader 2.0)
    TruncatedInstruction, // the last instruction's operands run past the end
    ParameterToken,       // a parameter token where an instruction should be
};

struct PixelShaderOptions {
    ShaderFlaw flaw = ShaderFlaw::None;
    // A comment block holding this text (none when empty).
    std::string comment = "Tavox";
    // Put the end token's value where only a structural reader tells it
    // from the end: inside the comment and as a constant's bit pattern.
    bool endLookalikes = true;
    // Bytes after the end token (containers pad blocks).
    size_t trailingBytes = 0;
    // A constant colour for the shader's output: c0 = (r, g, b, a).
    float colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
};

// The tokens of a small ps_3_0 program: a comment, def c0, dcl_texcoord v0,
// dcl_2d s0, texld, mul by c0, mov oC0, end.
std::vector<uint32_t> pixelShaderTokens(const PixelShaderOptions& options = {});
Bytes writePixelShader(const PixelShaderOptions& options = {});

// --- Any token stream ------------------------------------------------------
// Shaders of every model, pixel and vertex, as the compiler lays them out,
// from the tokens of formats/shader_isa.h.

uint32_t floatBits(float f);

// Writes a token stream in order: the version token first, then
// instructions and comments, then the end token.
class ShaderTokenWriter {
public:
    explicit ShaderTokenWriter(uint32_t version);

    // An instruction: its operand tokens in stream order (the destination,
    // then for a predicated instruction the predicate, then the sources;
    // a relatively addressed operand is followed by its address token).
    // Models 2 and later count the operand tokens in the instruction token.
    void op(ShaderOp opcode, const std::vector<uint32_t>& operands, uint32_t controls = 0,
            bool predicated = false);
    // A pixel shader 1.x instruction issued with the one before (+).
    void coissued(ShaderOp opcode, const std::vector<uint32_t>& operands);
    void def(uint32_t reg, float x, float y, float z, float w);
    void comment(const std::vector<uint32_t>& words);
    // A token as it is, where a broken stream needs one.
    void token(uint32_t t) { tokens_.push_back(t); }
    std::vector<uint32_t> finish(bool endToken = true);

    bool models2() const { return major_ >= 2; }

private:
    void put(uint32_t instruction, const uint32_t* operands, size_t count);

    uint32_t major_;
    std::vector<uint32_t> tokens_;
};

// The tokens as bytes: little-endian whatever the byte order of the file
// that holds them.
Bytes writeShaderTokens(const std::vector<uint32_t>& tokens);

}  // namespace tavox::writers
