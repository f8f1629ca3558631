#pragma once
// Compiled pixel-shader token streams (shader model 3), well formed and
// broken. Tokens are little-endian 32-bit words in both byte orders: the
// program recognises a shader by its little-endian version token.

#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace tavox::writers
