#pragma once
// The instruction set of compiled Direct3D 9 shaders (pixel and vertex
// shaders of models 1 to 3) as their token streams spell it: the version,
// instruction, parameter, declaration and comment tokens, the fields packed
// into them and the codes those fields hold. Tokens are 32-bit words. The
// stream checks and the disassembler take tokens apart with these; the
// writers of the demo and test shaders put them together with them.

#include <cstdint>

namespace tavox {

// --- Version and special tokens ------------------------------------------

// The version token: the kind in the high 16 bits, then major and minor.
constexpr uint32_t kPixelShaderKind = 0xFFFF;
constexpr uint32_t kVertexShaderKind = 0xFFFE;
constexpr uint32_t versionToken(bool pixel, uint32_t major, uint32_t minor) {
    return (pixel ? kPixelShaderKind : kVertexShaderKind) << 16 | major << 8 | minor;
}
constexpr uint32_t versionKind(uint32_t token) { return token >> 16; }
constexpr uint32_t versionMajor(uint32_t token) { return token >> 8 & 0xFF; }
constexpr uint32_t versionMinor(uint32_t token) { return token & 0xFF; }
constexpr uint32_t kPixelShader30 = versionToken(true, 3, 0);
// The minor version of the software models (ps_3_sw, ...).
constexpr uint32_t kSoftwareMinor = 0xFF;

// The token that ends the stream.
constexpr uint32_t kEndToken = 0x0000FFFF;

// A comment: its opcode in the low 16 bits and the number of tokens of text
// that follow in bits 16-30.
constexpr uint32_t kCommentOpcode = 0xFFFE;
constexpr uint32_t commentToken(uint32_t length) { return kCommentOpcode | length << 16; }
constexpr bool isComment(uint32_t token) { return (token & 0xFFFF) == kCommentOpcode; }
constexpr uint32_t commentLength(uint32_t token) { return token >> 16 & 0x7FFF; }

// --- Instruction tokens --------------------------------------------------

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

// The controls (bits 16-23) of if_comp, break_comp and setp_comp ...
enum class ShaderComparison : uint32_t { Gt = 1, Eq, Ge, Lt, Ne, Le };
// ... and of texld from model 2: texld (0), texldp, texldb.
constexpr uint32_t kTexldProject = 1;
constexpr uint32_t kTexldBias = 2;

// A predicated instruction (models 2 and later) has its predicate operand
// after the destination.
constexpr uint32_t kPredicatedBit = 0x10000000;
// A pixel shader 1.x instruction issued together with the one before (+).
constexpr uint32_t kCoissueBit = 0x40000000;

constexpr uint32_t instructionToken(ShaderOp opcode, uint32_t controls = 0) {
    return static_cast<uint32_t>(opcode) | (controls & 0xFF) << 16;
}
// Models 2 and later count an instruction's operand tokens in bits 24-27.
constexpr uint32_t withLength(uint32_t instruction, uint32_t length) { return instruction | length << 24; }
constexpr uint32_t opcodeOf(uint32_t token) { return token & 0xFFFF; }
constexpr uint32_t controlsOf(uint32_t token) { return token >> 16 & 0xFF; }
constexpr uint32_t lengthOf(uint32_t token) { return token >> 24 & 0x0F; }

// --- Parameter tokens (operands) ------------------------------------------

// Every operand token has bit 31 set; instruction tokens never do.
constexpr uint32_t kParameterBit = 0x80000000u;
// The operand is addressed relatively; from model 2 an address token follows.
constexpr uint32_t kRelativeBit = 0x2000;

// Register types (a# and t# share a type: a# in vertex shaders, t# in pixel
// shaders; Output is oT# before vertex shader 3.0 and o# from it).
enum class ShaderRegister : uint32_t {
    Temp = 0, Input = 1, Const = 2, Address = 3, Texture = 3, RastOut = 4, AttrOut = 5, Output = 6,
    ConstInt = 7, ColorOut = 8, DepthOut = 9, Sampler = 10, Const2 = 11, Const3 = 12, Const4 = 13,
    ConstBool = 14, Loop = 15, TempFloat16 = 16, Misc = 17, Label = 18, Predicate = 19,
};

// The register type is split over bits 28-30 (its low three bits) and
// 11-12; the register number takes bits 0-10.
constexpr uint32_t registerToken(ShaderRegister type, uint32_t number) {
    const auto t = static_cast<uint32_t>(type);
    return kParameterBit | (t & 7) << 28 | (t & 0x18) << 8 | (number & 0x7FF);
}
constexpr ShaderRegister registerTypeOf(uint32_t token) {
    return static_cast<ShaderRegister>((token >> 28 & 7) | (token >> 8 & 0x18));
}
constexpr uint32_t registerNumberOf(uint32_t token) { return token & 0x7FF; }

// A destination: the write mask in bits 16-19 (x, y, z, w from bit 16),
// modifiers in bits 20-23, the result shift in bits 24-27.
constexpr uint32_t kFullMask = 0xF;
constexpr uint32_t kSaturate = 1;
constexpr uint32_t kPartialPrecision = 2;
constexpr uint32_t kCentroid = 4;
// Result shifts: _x2, _x4, _x8, _d8, _d4, _d2.
constexpr uint32_t kShiftX2 = 1, kShiftX4 = 2, kShiftX8 = 3, kShiftD8 = 13, kShiftD4 = 14, kShiftD2 = 15;

constexpr uint32_t destToken(ShaderRegister type, uint32_t number, uint32_t mask = kFullMask, uint32_t modifiers = 0,
                             uint32_t shift = 0, bool relative = false) {
    return registerToken(type, number) | (relative ? kRelativeBit : 0u) | (mask & 0xF) << 16 |
           (modifiers & 0xF) << 20 | (shift & 0xF) << 24;
}
constexpr uint32_t writeMaskOf(uint32_t token) { return token >> 16 & 0xF; }
constexpr uint32_t destModifiersOf(uint32_t token) { return token >> 20 & 0xF; }
constexpr uint32_t resultShiftOf(uint32_t token) { return token >> 24 & 0xF; }

// A source: the swizzle in bits 16-23 (two bits per component, x first),
// the modifier in bits 24-27.
enum class SourceModifier : uint32_t {
    None = 0, Negate, Bias, BiasNegate, Sign, SignNegate, Complement, X2, X2Negate, DivideZ, DivideW, Abs,
    AbsNegate, Not,
};

// Components 0-3 (x, y, z, w) of a swizzle.
constexpr uint32_t swizzle(uint32_t x, uint32_t y, uint32_t z, uint32_t w) { return x | y << 2 | z << 4 | w << 6; }
constexpr uint32_t replicate(uint32_t c) { return swizzle(c, c, c, c); }
constexpr uint32_t kNoSwizzle = swizzle(0, 1, 2, 3);  // .xyzw

constexpr uint32_t sourceToken(ShaderRegister type, uint32_t number, uint32_t swizzle = kNoSwizzle,
                               SourceModifier modifier = SourceModifier::None, bool relative = false) {
    return registerToken(type, number) | (relative ? kRelativeBit : 0u) | (swizzle & 0xFF) << 16 |
           static_cast<uint32_t>(modifier) << 24;
}
constexpr uint32_t swizzleOf(uint32_t token) { return token >> 16 & 0xFF; }
constexpr uint32_t sourceModifierOf(uint32_t token) { return token >> 24 & 0xF; }

// The address token after a relative operand (models 2 and later): aL, or
// a0 with the component used (the swizzle's first).
constexpr uint32_t loopAddressToken() { return sourceToken(ShaderRegister::Loop, 0); }
constexpr uint32_t a0AddressToken(uint32_t component) {
    return sourceToken(ShaderRegister::Address, 0, replicate(component));
}
constexpr uint32_t addressComponentOf(uint32_t token) { return swizzleOf(token) & 3; }

// --- Declaration tokens (dcl) ---------------------------------------------

// Usage codes of a declared input or output (bits 0-4) ...
enum ShaderUsage : uint32_t {
    kUsagePosition = 0, kUsageBlendWeight, kUsageBlendIndices, kUsageNormal, kUsagePointSize, kUsageTexCoord,
    kUsageTangent, kUsageBinormal, kUsageTessFactor, kUsagePositionT, kUsageColor, kUsageFog, kUsageDepth,
    kUsageSample,
};
// ... with the usage index in bits 16-19.
constexpr uint32_t usageToken(uint32_t usage, uint32_t index) {
    return kParameterBit | (usage & 0x1F) | (index & 0xF) << 16;
}
constexpr uint32_t usageOf(uint32_t token) { return token & 0x1F; }
constexpr uint32_t usageIndexOf(uint32_t token) { return token >> 16 & 0xF; }

// The texture type of a declared sampler (bits 27-30).
enum SamplerTextureType : uint32_t { kTexture2D = 2, kTextureCube = 3, kTextureVolume = 4 };
constexpr uint32_t samplerToken(uint32_t textureType) { return kParameterBit | (textureType & 0xF) << 27; }
constexpr uint32_t textureTypeOf(uint32_t token) { return token >> 27 & 0xF; }

}  // namespace tavox
