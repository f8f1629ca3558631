#pragma once
// Compiled pixel-shader token streams (shader model 3), well formed and
// broken. Tokens are little-endian 32-bit words in both byte orders: the
// program recognises a shader by its little-endian version token.

#include <cstdint>
#include <string>
#include <vector>

#include "formats/shader_ctab.h"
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
// Shaders of every model, pixel and vertex, as the compiler lays them out.
// shader_samples.h builds whole programs with these.

// Register types of parameter tokens (a# and t# share a type: a# in vertex
// shaders, t# in pixel shaders).
enum class ShaderRegister : uint32_t {
    Temp = 0, Input = 1, Const = 2, Address = 3, Texture = 3, RastOut = 4, AttrOut = 5, Output = 6,
    ConstInt = 7, ColorOut = 8, DepthOut = 9, Sampler = 10, Const2 = 11, ConstBool = 14, Loop = 15,
    Misc = 17, Label = 18, Predicate = 19,
};

enum class SourceModifier : uint32_t {
    None = 0, Negate, Bias, BiasNegate, Sign, SignNegate, Complement, X2, X2Negate, DivideZ, DivideW, Abs,
    AbsNegate, Not,
};

// Instruction opcodes (the token's low 16 bits).
enum class ShaderOp : uint32_t {
    Nop = 0, Mov, Add, Sub, Mad, Mul, Rcp, Rsq, Dp3, Dp4, Min, Max, Slt, Sge, Exp, Log, Lit, Dst, Lrp, Frc,
    M4x4, M4x3, M3x4, M3x3, M3x2, Call, CallNz, Loop, Ret, EndLoop, Label, Dcl, Pow, Crs, Sgn, Abs, Nrm,
    SinCos, Rep, EndRep, If, IfC, Else, EndIf, Break, BreakC, MovA, DefB, DefI,
    TexCoord = 64, TexKill, Tex, TexBem, TexBemL, TexReg2AR, TexReg2GB, TexM3x2Pad, TexM3x2Tex, TexM3x3Pad,
    TexM3x3Tex, TexM3x3Diff, TexM3x3Spec, TexM3x3VSpec, ExpP, LogP, Cnd, Def, TexReg2RGB, TexDP3Tex,
    TexM3x2Depth, TexDP3, TexM3x3, TexDepth, Cmp, Bem, Dp2Add, Dsx, Dsy, TexLdd, SetP, TexLdl, BreakP,
    Phase = 0xFFFD,
};

// Controls of if_comp, break_comp and setp_comp, and of texld.
enum class Comparison : uint32_t { Gt = 1, Eq, Ge, Lt, Ne, Le };
constexpr uint32_t kTexldProject = 1;  // texldp
constexpr uint32_t kTexldBias = 2;     // texldb

// Destination modifiers (bits 20-23 of a destination token).
constexpr uint32_t kSaturate = 1;
constexpr uint32_t kPartialPrecision = 2;
constexpr uint32_t kCentroid = 4;
// Result shifts (bits 24-27): _x2, _x4, _x8, _d8, _d4, _d2.
constexpr uint32_t kShiftX2 = 1, kShiftX4 = 2, kShiftX8 = 3, kShiftD8 = 13, kShiftD4 = 14, kShiftD2 = 15;

constexpr uint32_t kNoSwizzle = 0xE4;  // .xyzw
constexpr uint32_t kFullMask = 0xF;

// Components 0-3 (x, y, z, w) of a swizzle.
constexpr uint32_t swizzle(uint32_t x, uint32_t y, uint32_t z, uint32_t w) { return x | y << 2 | z << 4 | w << 6; }
constexpr uint32_t replicate(uint32_t c) { return swizzle(c, c, c, c); }

uint32_t versionToken(bool pixel, uint32_t major, uint32_t minor);
// A destination token; `relative` marks an address token to follow.
uint32_t destToken(ShaderRegister type, uint32_t number, uint32_t mask = kFullMask, uint32_t modifiers = 0,
                   uint32_t shift = 0, bool relative = false);
uint32_t sourceToken(ShaderRegister type, uint32_t number, uint32_t swizzle = kNoSwizzle,
                     SourceModifier modifier = SourceModifier::None, bool relative = false);
// The address token after a relative operand: aL, or a0 with the component used.
uint32_t loopAddressToken();
uint32_t a0AddressToken(uint32_t component);
// The declaration token of dcl: a usage (position 0, ..., texcoord 5, color 10, ...) and its index.
uint32_t usageToken(uint32_t usage, uint32_t index);
// The declaration token of a sampler: 2 for 2D, 3 cube, 4 volume.
uint32_t samplerToken(uint32_t textureType);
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
    std::vector<uint32_t> finish(bool endToken = true);

    bool models2() const { return major_ >= 2; }

private:
    void put(uint32_t instruction, const uint32_t* operands, size_t count);

    uint32_t major_;
    std::vector<uint32_t> tokens_;
};

// The words of a comment holding a constant table: "CTAB", the header,
// the constant records, their types and strings. A constant's type record
// is written from its class, type, rows, columns and elements.
std::vector<uint32_t> constantTableWords(const ShaderConstantTable& table, uint32_t version);
// The words of a comment holding `text` (NUL-padded to whole words).
std::vector<uint32_t> textWords(const std::string& text);

// The tokens as bytes: little-endian whatever the byte order of the file
// that holds them.
Bytes writeShaderTokens(const std::vector<uint32_t>& tokens);

}  // namespace tavox::writers
