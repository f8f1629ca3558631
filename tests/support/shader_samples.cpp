/*
 * Builds Direct3D 9 shader token streams of two kinds: fixed sample programs that exercise the
 * instructions, registers and modifiers of shader models 1 to 3, and random programs made from a
 * version, a seed and an instruction count. Both append to a ShaderTokenWriter, with short helpers
 * making the operand tokens, and finish() yields the words. RandomProgram takes its choices from
 * one generator, so adding or moving a draw changes what comes after it. It also tracks open loops
 * and the predicate, so that aL, breaks and predication appear only after the instructions they
 * depend on.
 */
#include "support/shader_samples.h"

#include <cstring>
#include <string>
#include <string_view>

namespace tavox::writers {

namespace {

using R = ShaderRegister;
using M = SourceModifier;
using Op = ShaderOp;

// Write masks.
constexpr uint32_t X = 1, Y = 2, Z = 4, W = 8, XY = 3, XYZ = 7, ZW = 12, XZ = 5;
// Swizzles.
constexpr uint32_t sx = replicate(0), sy = replicate(1), sz = replicate(2), sw = replicate(3);
// The arguments name the components read into x, y, z and w, counting x as 0 and w as 3, so
// swizzle(3, 2, 1, 0) reads wzyx.
constexpr uint32_t wzyx = swizzle(3, 2, 1, 0), xyxy = swizzle(0, 1, 0, 1), yzxw = swizzle(1, 2, 0, 3);
constexpr uint32_t xyzz = swizzle(0, 1, 2, 2), zwzw = swizzle(2, 3, 2, 3), xxyy = swizzle(0, 0, 1, 1);

// By default the destination writes all components with no modifier. The shift, which scales the
// result, is passed only by the pixel shader 1.x programs.
uint32_t d(R type, uint32_t n, uint32_t mask = kFullMask, uint32_t mods = 0, uint32_t shift = 0) {
    return destToken(type, n, mask, mods, shift);
}
// These source shorthands cannot ask for relative addressing. Such operands call sourceToken
// directly with true as its last argument and, from model 2, put an address token right after it.
uint32_t s(R type, uint32_t n, uint32_t swz = kNoSwizzle, M mod = M::None) { return sourceToken(type, n, swz, mod); }
uint32_t r(uint32_t n, uint32_t swz = kNoSwizzle, M mod = M::None) { return s(R::Temp, n, swz, mod); }
uint32_t c(uint32_t n, uint32_t swz = kNoSwizzle, M mod = M::None) { return s(R::Const, n, swz, mod); }
uint32_t v(uint32_t n, uint32_t swz = kNoSwizzle, M mod = M::None) { return s(R::Input, n, swz, mod); }
uint32_t t(uint32_t n, uint32_t swz = kNoSwizzle, M mod = M::None) { return s(R::Texture, n, swz, mod); }
uint32_t dr(uint32_t n, uint32_t mask = kFullMask, uint32_t mods = 0, uint32_t shift = 0) {
    return d(R::Temp, n, mask, mods, shift);
}
// The predicate token goes second in an instruction's operands, between the destination and the
// sources, and the op call must then pass true as its last argument. As the operand of if, breakp
// or callnz it stands as an ordinary source.
uint32_t pred(uint32_t swz = kNoSwizzle, bool negate = false) {
    return s(R::Predicate, 0, swz, negate ? M::Not : M::None);
}
// The comparison is not an operand: it goes into the controls argument of op, as in setp, ifc and
// breakc.
uint32_t cmp(ShaderComparison k) { return static_cast<uint32_t>(k); }

void dcl(ShaderTokenWriter& w, uint32_t usage, uint32_t index, uint32_t dest) {
    w.op(Op::Dcl, {usageToken(usage, index), dest});
}
void dclSampler(ShaderTokenWriter& w, uint32_t type, uint32_t n) {
    w.op(Op::Dcl, {samplerToken(type), d(R::Sampler, n)});
}
// The casts keep the two's complement bits, so -3 is stored as 0xFFFFFFFD.
void defi(ShaderTokenWriter& w, uint32_t n, int32_t a, int32_t b, int32_t cc, int32_t dd) {
    w.op(Op::DefI, {d(R::ConstInt, n), static_cast<uint32_t>(a), static_cast<uint32_t>(b), static_cast<uint32_t>(cc),
                    static_cast<uint32_t>(dd)});
}
void defb(ShaderTokenWriter& w, uint32_t n, bool value) { w.op(Op::DefB, {d(R::ConstBool, n), value ? 1u : 0u}); }

// The widest sample: constants, declarations, arithmetic, texture loads, predication and control
// flow in model 3. The main program ends at the first ret; the label bodies that the calls name by
// number follow it, each closed by its own ret.
std::vector<uint32_t> pixel30() {
    const uint32_t version = versionToken(true, 3, 0);
    ShaderTokenWriter w(version);
    ShaderConstantTable table;
    table.creator = "Tavox shader writer";
    table.target = "ps_3_0";
    using S = ConstantRegisterSet;
    using C = ConstantClass;
    using T = ConstantType;
    // The numbers after the register set are the first register and the register count. "world"
    // therefore covers c4 to c7, which the matrix instructions below read, and "lights" covers c8
    // and c9, two elements of one register each.
    table.constants = {
        constant("tint", S::Float4, 0, 1, C::Vector, T::Float, 1, 4),
        constant("world", S::Float4, 4, 4, C::MatrixRows, T::Float, 4, 4),
        constant("lights", S::Float4, 8, 2, C::Vector, T::Float, 1, 3, 2),
        constant("useFog", S::Bool, 0, 1, C::Scalar, T::Bool, 1, 1),
        constant("steps", S::Int4, 0, 1, C::Vector, T::Int, 1, 4),
        constant("diffuse", S::Sampler, 0, 1, C::Object, T::Sampler2D, 1, 1),
        constant("environment", S::Sampler, 1, 1, C::Object, T::SamplerCube, 1, 1),
        constant("noise", S::Sampler, 2, 1, C::Object, T::Sampler3D, 1, 1),
    };
    // The table repeats the shader's version, so it is given the same token that opened the
    // stream.
    w.comment(constantTableWords(table, version));
    w.comment(textWords("Tavox shader writer"));
    w.def(0, 1.0f, 0.5f, 0.25f, -2.0f);
    w.def(1, 1.0f / 3.0f, -0.125f, 1000.0f, 0.0f);
    // A denormal with the end token's bits, as compilers emit for tiny values.
    w.op(Op::Def, {d(R::Const, 2), kEndToken, floatBits(3.0f), floatBits(-1.5f), floatBits(0.0625f)});
    // i0 drives the loop below: four passes with aL starting at 0 and growing by 1. i1 has
    // negative values as well, which exercises the sign.
    defi(w, 0, 4, 0, 1, 0);
    defi(w, 1, -3, 2, -1, 7);
    defb(w, 0, true);
    defb(w, 1, false);
    dcl(w, kUsageTexCoord, 0, d(R::Input, 0, XY));
    dcl(w, kUsageTexCoord, 3, d(R::Input, 1));
    w.op(Op::Dcl, {usageToken(kUsageColor, 0), d(R::Input, 2, kFullMask, kCentroid)});
    dcl(w, kUsageNormal, 0, d(R::Input, 3, XYZ));
    dcl(w, kUsageColor, 1, d(R::Input, 4, W));
    // Misc register 0 is the pixel position (vPos) and 1 is the facing (vFace). The register
    // number tells them apart, so the usage token stays at 0. The body of label 1 reads both.
    w.op(Op::Dcl, {usageToken(0, 0), d(R::Misc, 0, XY)});
    w.op(Op::Dcl, {usageToken(0, 0), d(R::Misc, 1)});
    dclSampler(w, kTexture2D, 0);
    dclSampler(w, kTextureCube, 1);
    dclSampler(w, kTextureVolume, 2);

    // Arithmetic with every destination and source modifier.
    w.op(Op::Mov, {dr(0), c(0)});
    w.op(Op::Add, {dr(1, XYZ, kSaturate), v(0, xyxy), c(1, kNoSwizzle, M::Negate)});
    w.op(Op::Mad, {dr(2, kFullMask, kPartialPrecision), r(0), c(0, sx), v(2, kNoSwizzle, M::Abs)});
    // Result modifiers are bits and can be joined with |. Here one instruction both clamps to 0..1
    // and asks for partial precision.
    w.op(Op::Mul, {dr(3, W, kSaturate | kPartialPrecision), r(0, sw), c(0, sy)});
    w.op(Op::Sub, {dr(4), r(1), r(2, wzyx, M::AbsNegate)});
    w.op(Op::Rcp, {dr(5, X), c(0, sy)});
    w.op(Op::Rsq, {dr(5, Y), r(0, sz, M::Abs)});
    w.op(Op::Dp3, {dr(6, X, kSaturate), v(3), c(1)});
    w.op(Op::Dp4, {dr(6, Y), r(0), c(0, yzxw)});
    w.op(Op::Min, {dr(7), r(0), r(1)});
    w.op(Op::Max, {dr(7, ZW), r(7, zwzw), c(0, xxyy)});
    w.op(Op::Exp, {dr(8, X), r(0, sx)});
    w.op(Op::Log, {dr(8, Y), c(0, sy, M::Abs)});
    w.op(Op::Lrp, {dr(9), c(0, sx), r(0), r(1)});
    w.op(Op::Frc, {dr(9, XY), r(0)});
    // A matrix instruction names only the first row; the rest are the registers after it. The
    // second digit is the number of rows and so of components written: m4x4 with c4 reads c4 to c7
    // into xyzw, while m3x2 reads c4 and c5 into xy.
    w.op(Op::M4x4, {dr(10), r(0), c(4)});
    w.op(Op::M4x3, {dr(10, XYZ), r(0), c(4)});
    w.op(Op::M3x4, {dr(11), r(0), c(4)});
    w.op(Op::M3x3, {dr(11, XYZ), v(3), c(4)});
    w.op(Op::M3x2, {dr(11, XY), r(0), c(4)});
    w.op(Op::Pow, {dr(12, X), r(0, sx), c(0, sy)});
    w.op(Op::Crs, {dr(12, XYZ), r(0), r(1)});
    w.op(Op::Abs, {dr(13), r(0, kNoSwizzle, M::Negate)});
    w.op(Op::Nrm, {dr(13, XYZ), r(1)});
    // In model 3 sincos takes just the angle, as a single component, and writes the cosine to x
    // and the sine to y. The mask picks one or both.
    w.op(Op::SinCos, {dr(14, XY), r(0, sx)});
    w.op(Op::SinCos, {dr(14, Y), c(0, sw)});
    w.op(Op::Cmp, {dr(15), r(0, kNoSwizzle, M::Negate), c(0), c(1)});
    // dp2add adds its third source to a two-component dot product, so that source has to select
    // one component.
    w.op(Op::Dp2Add, {dr(15, X), r(0), r(1, xyzz), c(0, sx)});
    w.op(Op::Dsx, {dr(16), v(0)});
    w.op(Op::Dsy, {dr(16, XY, kPartialPrecision), v(1)});
    w.op(Op::Nop, {});

    // Texture loads.
    w.op(Op::Tex, {dr(0), v(0), s(R::Sampler, 0)});
    // texld, texldp and texldb share one opcode. The controls argument tells them apart, with 0
    // for the plain load.
    w.op(Op::Tex, {dr(1), v(1), s(R::Sampler, 1)}, kTexldProject);
    w.op(Op::Tex, {dr(2, kFullMask, kPartialPrecision), v(1), s(R::Sampler, 0)}, kTexldBias);
    w.op(Op::TexLdl, {dr(3), v(1), s(R::Sampler, 2)});
    w.op(Op::TexLdd, {dr(4), v(0), s(R::Sampler, 0), r(0), r(1)});
    // texkill reads its register, yet the stream encodes it as a destination token.
    w.op(Op::TexKill, {dr(0)});

    // Predication.
    w.op(Op::SetP, {d(R::Predicate, 0), r(0), c(0)}, cmp(ShaderComparison::Gt));
    w.op(Op::Mov, {dr(1), pred(), c(0)}, 0, true);
    w.op(Op::Add, {dr(2, XY), pred(sx, true), r(1), r(0)}, 0, true);
    w.op(Op::Mul, {dr(3, kFullMask, kSaturate), pred(sw), r(1), c(0, sy)}, 0, true);
    w.op(Op::SetP, {d(R::Predicate, 0, XY), r(0, sx), c(1)}, cmp(ShaderComparison::Le));

    // Control flow.
    w.op(Op::If, {s(R::ConstBool, 0)});
    w.op(Op::Mov, {dr(0), c(1)});
    w.op(Op::Else, {});
    w.op(Op::Mov, {dr(0), c(0, wzyx)});
    w.op(Op::EndIf, {});
    w.op(Op::If, {s(R::ConstBool, 1, kNoSwizzle, M::Not)});
    w.op(Op::Add, {dr(0), r(0), c(0)});
    w.op(Op::EndIf, {});
    // Writes one small if block for each of the six comparisons.
    for (ShaderComparison k : {ShaderComparison::Gt, ShaderComparison::Eq, ShaderComparison::Ge, ShaderComparison::Lt, ShaderComparison::Ne,
                         ShaderComparison::Le}) {
        w.op(Op::IfC, {r(0, sx), c(0, sy)}, cmp(k));
        w.op(Op::Mul, {dr(0), r(0), c(0)});
        w.op(Op::EndIf, {});
    }
    // Two nested blocks that test the predicate itself. The first endif closes the inner one.
    w.op(Op::If, {pred(sx)});
    w.op(Op::If, {pred(sy, true)});
    w.op(Op::Mov, {dr(1), c(1)});
    w.op(Op::EndIf, {});
    w.op(Op::EndIf, {});
    w.op(Op::Loop, {s(R::Loop, 0), s(R::ConstInt, 0)});
    // The address token belongs to the source before it, so this add has two sources but four
    // operand tokens. In the mad below, the relative operand comes first and its address token
    // therefore stands before the second source.
    w.op(Op::Add, {dr(0), r(0), sourceToken(R::Const, 4, kNoSwizzle, M::None, true), loopAddressToken()});
    w.op(Op::Mad, {dr(1, XY), sourceToken(R::Const, 8, sx, M::Negate, true), loopAddressToken(), r(0), r(1)});
    w.op(Op::BreakC, {r(0, sx), c(0, sx)}, cmp(ShaderComparison::Ge));
    w.op(Op::BreakP, {pred(sy, true)});
    w.op(Op::EndLoop, {});
    // rep repeats like loop but gives no aL, so nothing in this block addresses by it.
    w.op(Op::Rep, {s(R::ConstInt, 1)});
    w.op(Op::Mul, {dr(0), r(0), c(0)});
    w.op(Op::BreakC, {r(0, sy), c(0, sz)}, cmp(ShaderComparison::Eq));
    w.op(Op::Break, {});
    w.op(Op::EndRep, {});
    // The calls come in three forms: without a condition, on a Boolean constant, and on a negated
    // predicate component.
    w.op(Op::Call, {s(R::Label, 0)});
    w.op(Op::CallNz, {s(R::Label, 1), s(R::ConstBool, 0)});
    w.op(Op::CallNz, {s(R::Label, 2), pred(sz, true)});
    w.op(Op::Mov, {d(R::ColorOut, 0), r(0)});
    w.op(Op::Mov, {d(R::ColorOut, 1, kFullMask, kSaturate), r(1)});
    // Depth is a single value, so the source repeats one component.
    w.op(Op::Mov, {d(R::DepthOut, 0), r(0, sx)});
    w.op(Op::Ret, {});
    w.op(Op::Label, {s(R::Label, 0)});
    w.op(Op::Nop, {});
    w.op(Op::Ret, {});
    w.op(Op::Label, {s(R::Label, 1)});
    w.op(Op::Mov, {dr(0), s(R::Misc, 1)});
    w.op(Op::Mov, {dr(1, XY), s(R::Misc, 0)});
    w.op(Op::Ret, {});
    w.op(Op::Label, {s(R::Label, 2)});
    w.op(Op::Ret, {});
    return w.finish();
}

// Model 2.0 has no branches here: the sample is declarations, texture loads, arithmetic, and
// outputs for colour and depth.
std::vector<uint32_t> pixel20() {
    ShaderTokenWriter w(versionToken(true, 2, 0));
    w.comment(textWords("ps_2_0 sample"));
    w.def(0, 0.5f, 0.25f, 2.0f, 1.0f);
    // c1 and c2 hold the series constants that sincos takes as two further operands before model
    // 3. Their order matters, since the instruction below passes them as c1, then c2.
    w.def(1, -1.55009923e-06f, -2.17013894e-05f, 0.00260416674f, 0.00026041668f);
    w.def(2, -0.020833334f, -0.125f, 1.0f, 0.5f);
    const uint32_t kDeclared = kParameterBit;  // pixel shaders 2.x declare t# and v# without usage
    w.op(Op::Dcl, {kDeclared, d(R::Texture, 0, XY)});
    w.op(Op::Dcl, {kDeclared, d(R::Texture, 1)});
    w.op(Op::Dcl, {kDeclared, d(R::Input, 0)});
    w.op(Op::Dcl, {kDeclared, d(R::Input, 1, XYZ)});
    dclSampler(w, kTexture2D, 0);
    dclSampler(w, kTextureCube, 1);
    dclSampler(w, kTextureVolume, 2);
    w.op(Op::Tex, {dr(0), t(0), s(R::Sampler, 0)});
    w.op(Op::Tex, {dr(1), t(1), s(R::Sampler, 1)}, kTexldProject);
    w.op(Op::Tex, {dr(2), t(1), s(R::Sampler, 2)}, kTexldBias);
    w.op(Op::Add, {dr(0), r(0), v(0)});
    w.op(Op::SinCos, {dr(3, XY), r(0, sx), c(1), c(2)});
    w.op(Op::Mad, {dr(0, kFullMask, kSaturate | kPartialPrecision), r(0), c(0), r(1, kNoSwizzle, M::Negate)});
    w.op(Op::Dp3, {dr(4, X), v(1), t(1)});
    w.op(Op::Cmp, {dr(5), r(4, sx, M::Negate), r(0), r(2)});
    w.op(Op::Lrp, {dr(6), c(0, sx), r(5), r(1)});
    w.op(Op::Rsq, {dr(7, W), r(4, sx)});
    w.op(Op::TexKill, {d(R::Texture, 0)});
    w.op(Op::Mov, {d(R::ColorOut, 0), r(6)});
    w.op(Op::Mov, {d(R::DepthOut, 0), r(0, sx)});
    return w.finish();
}

// Covers what ps_2_x can have beyond 2.0: gradients, predication, branches, loops and subroutines.
// In the version token it is told from 2.0 by the minor number 1.
std::vector<uint32_t> pixel2x() {
    ShaderTokenWriter w(versionToken(true, 2, 1));
    w.def(0, 0.5f, 0.25f, 2.0f, 1.0f);
    defi(w, 0, 3, 0, 1, 0);
    defb(w, 0, true);
    const uint32_t kDeclared = kParameterBit;
    w.op(Op::Dcl, {kDeclared, d(R::Texture, 0, XY, kCentroid)});
    w.op(Op::Dcl, {kDeclared, d(R::Input, 0)});
    dclSampler(w, kTexture2D, 0);
    w.op(Op::Tex, {dr(0), t(0), s(R::Sampler, 0)});
    // The rates of change of t0 go to r1 and r2 first, because texldd below takes them as its last
    // two sources.
    w.op(Op::Dsx, {dr(1, XY), t(0)});
    w.op(Op::Dsy, {dr(2, XY), t(0)});
    w.op(Op::TexLdd, {dr(3), t(0), s(R::Sampler, 0), r(1), r(2)});
    w.op(Op::Add, {dr(0), r(0, kNoSwizzle, M::Abs), r(3, kNoSwizzle, M::AbsNegate)});
    w.op(Op::SetP, {d(R::Predicate, 0), r(0), c(0)}, cmp(ShaderComparison::Lt));
    w.op(Op::Mov, {dr(0, XYZ), pred(sx), c(0)}, 0, true);
    w.op(Op::Mul, {dr(0, W), pred(sw, true), r(0), c(0, sz)}, 0, true);
    // The else branch holds a whole rep block, so endrep has to come before endif.
    w.op(Op::IfC, {r(0, sx), c(0, sy)}, cmp(ShaderComparison::Ne));
    w.op(Op::Add, {dr(0), r(0), v(0)});
    w.op(Op::Else, {});
    w.op(Op::Rep, {s(R::ConstInt, 0)});
    w.op(Op::Mul, {dr(0), r(0), c(0, sx)});
    w.op(Op::BreakC, {r(0, sw), c(0, sw)}, cmp(ShaderComparison::Gt));
    w.op(Op::EndRep, {});
    w.op(Op::EndIf, {});
    w.op(Op::If, {s(R::ConstBool, 0)});
    w.op(Op::CallNz, {s(R::Label, 0), pred(sy)});
    w.op(Op::EndIf, {});
    w.op(Op::Mov, {d(R::ColorOut, 0), r(0)});
    w.op(Op::Ret, {});
    w.op(Op::Label, {s(R::Label, 0)});
    w.op(Op::Mov, {dr(0), c(0)});
    w.op(Op::Ret, {});
    return w.finish();
}

std::vector<uint32_t> pixel11() {
    ShaderTokenWriter w(versionToken(true, 1, 1));
    w.def(0, 1.0f, 0.5f, 0.25f, 0.0f);
    w.def(1, 0.75f, 0.125f, 0.0f, 1.0f);
    // In pixel shaders 1.1 to 1.3 the stage number picks both texture and coordinates, so tex has
    // one operand, and the result lands in that same t register.
    w.op(Op::Tex, {d(R::Texture, 0)});
    w.op(Op::Tex, {d(R::Texture, 1)});
    w.op(Op::TexCoord, {d(R::Texture, 2)});
    w.op(Op::TexBem, {d(R::Texture, 3), t(1)});
    w.op(Op::Mul, {dr(0), t(0), c(0)});
    // The 1.x source modifiers remap a value before use. For 0.75, Bias gives 0.25 (x - 0.5), Sign
    // gives 0.5 (twice that), Complement gives 0.25 (1 - x) and X2 gives 1.5. The shift then
    // scales the result, here by 2.
    w.op(Op::Add, {dr(1, kFullMask, 0, kShiftX2), t(0, kNoSwizzle, M::Bias), t(1, kNoSwizzle, M::SignNegate)});
    w.op(Op::Mad, {dr(0, kFullMask, 0, kShiftD2), t(2, kNoSwizzle, M::Complement), c(1), t(3, kNoSwizzle, M::BiasNegate)});
    w.op(Op::Sub, {dr(1, kFullMask, 0, kShiftX4), t(0, kNoSwizzle, M::Sign), v(0)});
    w.op(Op::Mul, {dr(1, kFullMask, 0, kShiftD4), r(1), t(0, kNoSwizzle, M::X2)});
    w.op(Op::Add, {dr(1, kFullMask, kSaturate, kShiftX2), r(1), t(1, kNoSwizzle, M::X2Negate)});
    w.op(Op::Mov, {dr(0, XYZ, kSaturate), t(0)});
    // A co-issued instruction shares a slot with the one right before it. The pair must stay
    // adjacent and write separate parts, here xyz and then w.
    w.coissued(Op::Mov, {dr(0, W), t(1, sw)});
    w.op(Op::Dp3, {dr(1, XYZ, 0, kShiftX4), t(0, kNoSwizzle, M::Sign), v(0, kNoSwizzle, M::Sign)});
    w.coissued(Op::Add, {dr(1, W), r(0, sw), c(0, sw)});
    // cnd in this version tests the alpha of r0, which is why the first source repeats w.
    w.op(Op::Cnd, {dr(0), r(0, sw), t(0), t(1)});
    w.op(Op::Lrp, {dr(0), c(0), t(0), r(1)});
    w.op(Op::Mov, {dr(0), v(1, sz, M::Negate)});
    w.op(Op::Nop, {});
    return w.finish();
}

std::vector<uint32_t> pixel13() {
    ShaderTokenWriter w(versionToken(true, 1, 3));
    w.def(0, 0.5f, 0.5f, 0.5f, 0.5f);
    w.op(Op::Tex, {d(R::Texture, 0)});
    // Each pad computes one row of a 3x3 product, and the texm3x3spec after them computes the
    // third and does the lookup. The three must follow each other on rising stages, t1 to t3. The
    // constant gives the eye direction for the reflection.
    w.op(Op::TexM3x3Pad, {d(R::Texture, 1), t(0, kNoSwizzle, M::Sign)});
    w.op(Op::TexM3x3Pad, {d(R::Texture, 2), t(0, kNoSwizzle, M::Sign)});
    w.op(Op::TexM3x3Spec, {d(R::Texture, 3), t(0, kNoSwizzle, M::Sign), c(0)});
    w.op(Op::Mov, {dr(0), t(3)});
    w.op(Op::Cmp, {dr(1), r(0, kNoSwizzle, M::Bias), t(3), c(0)});
    return w.finish();
}

std::vector<uint32_t> pixel12() {
    ShaderTokenWriter w(versionToken(true, 1, 2));
    w.op(Op::Tex, {d(R::Texture, 0)});
    // The three forms use channels of t0 as coordinates for another texture: alpha and red, green
    // and blue, or red, green and blue.
    w.op(Op::TexReg2AR, {d(R::Texture, 1), t(0)});
    w.op(Op::TexReg2GB, {d(R::Texture, 2), t(0)});
    w.op(Op::TexReg2RGB, {d(R::Texture, 3), t(0)});
    w.op(Op::Mad, {dr(0), t(1), t(2), t(3)});
    return w.finish();
}

std::vector<uint32_t> pixel12Dot() {
    ShaderTokenWriter w(versionToken(true, 1, 2));
    w.op(Op::Tex, {d(R::Texture, 0)});
    // texdp3tex uses the dot product as a coordinate for a lookup, while texdp3 stores the product
    // itself.
    w.op(Op::TexDP3Tex, {d(R::Texture, 1), t(0)});
    w.op(Op::TexDP3, {d(R::Texture, 2), t(0)});
    w.op(Op::Add, {dr(0), t(1), t(2)});
    return w.finish();
}

std::vector<uint32_t> pixel13Matrix2() {
    ShaderTokenWriter w(versionToken(true, 1, 3));
    w.op(Op::Tex, {d(R::Texture, 0)});
    // The pad gives the first row of a 3x2 product and texm3x2tex the second, then samples with
    // both. They have to stay together and on neighbouring stages.
    w.op(Op::TexM3x2Pad, {d(R::Texture, 1), t(0, kNoSwizzle, M::Sign)});
    w.op(Op::TexM3x2Tex, {d(R::Texture, 2), t(0, kNoSwizzle, M::Sign)});
    w.op(Op::TexBemL, {d(R::Texture, 3), t(0)});
    w.op(Op::TexKill, {d(R::Texture, 1)});
    w.op(Op::Mul, {dr(0), t(2), t(3)});
    return w.finish();
}

std::vector<uint32_t> pixel13Depth() {
    ShaderTokenWriter w(versionToken(true, 1, 3));
    w.op(Op::Tex, {d(R::Texture, 0)});
    // The pad computes z and texm3x2depth computes w; z / w replaces the pixel's depth. The result
    // is not a colour, so the output below is taken from t0.
    w.op(Op::TexM3x2Pad, {d(R::Texture, 1), t(0)});
    w.op(Op::TexM3x2Depth, {d(R::Texture, 2), t(0)});
    w.op(Op::Mov, {dr(0), t(0)});
    return w.finish();
}

// texm3x3pad twice, then the instruction that ends the matrix.
std::vector<uint32_t> pixel13Matrix3(Op last) {
    // last must take a destination and a single source, as texm3x3tex and texm3x3vspec do.
    // texm3x3spec needs a constant too, so pixel13 writes it out on its own.
    ShaderTokenWriter w(versionToken(true, 1, 3));
    w.op(Op::Tex, {d(R::Texture, 0)});
    w.op(Op::TexM3x3Pad, {d(R::Texture, 1), t(0)});
    w.op(Op::TexM3x3Pad, {d(R::Texture, 2), t(0)});
    w.op(last, {d(R::Texture, 3), t(0)});
    w.op(Op::Mov, {dr(0), t(3)});
    return w.finish();
}

std::vector<uint32_t> pixel14() {
    ShaderTokenWriter w(versionToken(true, 1, 4));
    w.def(0, 1.0f, 0.5f, 0.25f, 0.0f);
    w.def(1, 0.0f, 0.0f, 0.0f, 1.0f);
    // Model 1.4 loads into r registers and names the coordinates as a separate source. DivideZ and
    // DivideW divide them by their third or fourth component first.
    w.op(Op::TexCoord, {dr(0, XYZ), t(0, kNoSwizzle, M::DivideZ)});
    w.op(Op::Tex, {dr(1), t(1, kNoSwizzle, M::DivideW)});
    w.op(Op::Tex, {dr(2), t(2)});
    w.op(Op::Bem, {dr(2, XY), r(1), r(0)});
    w.op(Op::Mul, {dr(3, kFullMask, 0, kShiftX8), r(1, kNoSwizzle, M::X2), c(0)});
    // phase splits the program in two. The loads after it can take coordinates that the first part
    // computed in r registers, as the next two do with r0 and r2.
    w.op(Op::Phase, {});
    w.op(Op::Tex, {dr(3), r(0, kNoSwizzle, M::DivideZ)});
    w.op(Op::Tex, {dr(4), r(2)});
    w.op(Op::Cmp, {dr(0), r(1), r(3), c(0)});
    w.op(Op::Mov, {dr(0, W), r(4, sx, M::X2Negate)});
    w.op(Op::Add, {dr(0, XYZ, 0, kShiftD8), r(0), r(4, kNoSwizzle, M::Bias)});
    w.op(Op::Mad, {dr(0), r(0), c(1), r(4, sw, M::Complement)});
    w.op(Op::TexCoord, {dr(5, XY), t(3)});
    // texdepth divides the x of r5 by its y to get the depth, so the texcrd before it has to load
    // r5 first.
    w.op(Op::TexDepth, {dr(5)});
    w.op(Op::TexKill, {d(R::Texture, 1)});
    return w.finish();
}

std::vector<uint32_t> vertex11() {
    ShaderTokenWriter w(versionToken(false, 1, 1));
    w.def(5, 1.0f, 0.0f, 0.0f, 1.0f);
    dcl(w, kUsagePosition, 0, d(R::Input, 0));
    dcl(w, kUsageNormal, 0, d(R::Input, 1));
    dcl(w, kUsageTexCoord, 0, d(R::Input, 2));
    dcl(w, kUsageColor, 0, d(R::Input, 3));
    // Model 1 fills the address register with a plain mov, and only x exists. The relative
    // operands below rely on it.
    w.op(Op::Mov, {d(R::Address, 0, X), v(1, sx)});
    // Before model 2 a relative operand has no address token: it is a0.x.
    w.op(Op::Mov, {dr(0), sourceToken(R::Const, 10, kNoSwizzle, M::None, true)});
    w.op(Op::Add, {dr(0), r(0), sourceToken(R::Const, 12, sy, M::Negate, true)});
    // RastOut 0, 1 and 2 are position, fog and point size. AttrOut holds the two vertex colours,
    // and Output stands for the texture coordinates in models before 3.
    w.op(Op::M4x4, {d(R::RastOut, 0), v(0), c(0)});
    w.op(Op::Dp3, {dr(1, X), v(1), c(4)});
    w.op(Op::Mov, {d(R::RastOut, 1), r(1, sx)});
    w.op(Op::Mov, {d(R::RastOut, 2), r(0, sy)});
    w.op(Op::Mov, {d(R::AttrOut, 0), v(3)});
    w.op(Op::Mov, {d(R::AttrOut, 1), c(5)});
    w.op(Op::Mov, {d(R::Output, 0, XY), v(2)});
    w.op(Op::Exp, {dr(2), r(0, sw)});
    // expp and logp are the partial-precision forms of the exp and log beside them.
    w.op(Op::ExpP, {dr(2, X), r(0, sw)});
    w.op(Op::Log, {dr(3), r(0, sz)});
    w.op(Op::LogP, {dr(3, Y), r(0, sz)});
    w.op(Op::Lit, {dr(4), r(0)});
    w.op(Op::Dst, {dr(5), r(0), r(1)});
    w.op(Op::Slt, {dr(6), r(0), c(5)});
    w.op(Op::Sge, {dr(6, XZ), r(0), c(5, wzyx)});
    w.op(Op::Frc, {dr(7, XY), r(0)});
    w.op(Op::M3x3, {dr(8, XYZ), v(1), c(4)});
    w.op(Op::Mov, {d(R::Output, 1), r(8, kNoSwizzle, M::Negate)});
    return w.finish();
}

std::vector<uint32_t> vertex20() {
    ShaderTokenWriter w(versionToken(false, 2, 0));
    w.def(0, -1.55009923e-06f, -2.17013894e-05f, 0.00260416674f, 0.00026041668f);
    w.def(1, -0.020833334f, -0.125f, 1.0f, 0.5f);
    defi(w, 0, 4, 0, 1, 0);
    defi(w, 1, 2, 0, 0, 0);
    defb(w, 0, true);
    defb(w, 1, false);
    dcl(w, kUsagePosition, 0, d(R::Input, 0));
    dcl(w, kUsageBlendIndices, 0, d(R::Input, 1));
    dcl(w, kUsageTexCoord, 2, d(R::Input, 2));
    // mova rounds to integers and writes both components that the next two instructions address
    // by: a0.x and then a0.y. From model 2 the component has to be named by a token of its own.
    w.op(Op::MovA, {d(R::Address, 0, XY), v(1)});
    w.op(Op::Mov, {dr(0), sourceToken(R::Const, 10, kNoSwizzle, M::None, true), a0AddressToken(0)});
    w.op(Op::Add, {dr(0), r(0), sourceToken(R::Const, 12, zwzw, M::Negate, true), a0AddressToken(1)});
    w.op(Op::Loop, {s(R::Loop, 0), s(R::ConstInt, 0)});
    w.op(Op::Add, {dr(1), r(1), sourceToken(R::Const, 20, kNoSwizzle, M::None, true), loopAddressToken()});
    w.op(Op::EndLoop, {});
    w.op(Op::Rep, {s(R::ConstInt, 1)});
    w.op(Op::Mul, {dr(1), r(1), c(1, sw)});
    w.op(Op::EndRep, {});
    // One branch makes a plain call and the other a call on a negated Boolean, so both labels
    // after the ret have a caller.
    w.op(Op::If, {s(R::ConstBool, 0)});
    w.op(Op::Call, {s(R::Label, 0)});
    w.op(Op::Else, {});
    w.op(Op::CallNz, {s(R::Label, 1), s(R::ConstBool, 1, kNoSwizzle, M::Not)});
    w.op(Op::EndIf, {});
    w.op(Op::SinCos, {dr(2, XY), r(0, sx), c(0), c(1)});
    // The last two sources of sgn are scratch registers for its intermediate results, not values
    // it takes the sign of.
    w.op(Op::Sgn, {dr(3), r(0), r(1), r(2)});
    w.op(Op::Nrm, {dr(4, XYZ), r(1)});
    w.op(Op::Pow, {dr(5, X), r(0, sx), c(1, sz)});
    w.op(Op::Crs, {dr(6, XYZ), r(0), r(1)});
    w.op(Op::Abs, {dr(7), r(0)});
    w.op(Op::Lrp, {dr(8), r(0), r(1), r(2)});
    w.op(Op::Frc, {dr(9), r(0)});
    w.op(Op::M4x4, {d(R::RastOut, 0), v(0), c(0)});
    w.op(Op::Mov, {d(R::Output, 0), v(2)});
    w.op(Op::Ret, {});
    w.op(Op::Label, {s(R::Label, 0)});
    w.op(Op::Ret, {});
    w.op(Op::Label, {s(R::Label, 1)});
    w.op(Op::Ret, {});
    return w.finish();
}

std::vector<uint32_t> vertex30() {
    ShaderTokenWriter w(versionToken(false, 3, 0));
    w.def(0, 1.0f, 0.5f, 0.25f, 8.0f);
    defi(w, 0, 4, 0, 1, 0);
    dcl(w, kUsagePosition, 0, d(R::Input, 0));
    dcl(w, kUsageNormal, 0, d(R::Input, 1, XYZ));
    dcl(w, kUsageTexCoord, 0, d(R::Input, 2));
    // In model 3 the outputs are general registers, and a dcl gives each its meaning. The movs at
    // the end write the same numbers: o0 position, o1 texture coordinates, o2 colour, o3 point
    // size, o4 fog.
    dcl(w, kUsagePosition, 0, d(R::Output, 0));
    dcl(w, kUsageTexCoord, 0, d(R::Output, 1, XY));
    dcl(w, kUsageColor, 0, d(R::Output, 2));
    dcl(w, kUsagePointSize, 0, d(R::Output, 3));
    dcl(w, kUsageFog, 0, d(R::Output, 4));
    dclSampler(w, kTexture2D, 0);
    w.op(Op::MovA, {d(R::Address, 0, XY), v(1)});
    w.op(Op::Mov, {dr(0), sourceToken(R::Const, 4, kNoSwizzle, M::None, true), a0AddressToken(0)});
    w.op(Op::Mov, {dr(1), sourceToken(R::Const, 4, sx, M::Negate, true), a0AddressToken(3)});
    w.op(Op::Loop, {s(R::Loop, 0), s(R::ConstInt, 0)});
    w.op(Op::Add, {dr(1), r(1), sourceToken(R::Const, 8, kNoSwizzle, M::None, true), loopAddressToken()});
    w.op(Op::EndLoop, {});
    w.op(Op::SetP, {d(R::Predicate, 0), r(0), c(0)}, cmp(ShaderComparison::Ne));
    w.op(Op::Mov, {dr(2), pred(), c(0)}, 0, true);
    w.op(Op::Add, {dr(2, XY), pred(sz, true), r(2), r(1)}, 0, true);
    // A vertex shader has no screen gradients to pick a mip level from, so it loads with texldl,
    // which takes the level from the coordinate's w.
    w.op(Op::TexLdl, {dr(3), v(2), s(R::Sampler, 0)});
    // r5 and r6 are given values first because sgn below names them as its scratch registers.
    w.op(Op::Mov, {dr(5), c(0)});
    w.op(Op::Mov, {dr(6), c(0, wzyx)});
    w.op(Op::Sgn, {dr(4), r(0), r(5), r(6)});
    w.op(Op::Mov, {d(R::Output, 0), r(0)});
    w.op(Op::Mov, {d(R::Output, 1, XY), v(2)});
    w.op(Op::Mov, {d(R::Output, 2), r(3)});
    w.op(Op::Mov, {d(R::Output, 3), c(0, sx)});
    w.op(Op::Mov, {d(R::Output, 4), c(0, sy)});
    return w.finish();
}

// --- Random programs -------------------------------------------------------

// xorshift64: the same numbers for the same seed everywhere.
class Random {
public:
    // The + 1 keeps seed 0 from giving a state of 0, from which xorshift produces nothing but
    // zeros.
    explicit Random(uint32_t seed) : state_(0x9E3779B97F4A7C15ull * (seed + 1)) {}
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        // Returns the upper half of the 64-bit state.
        return static_cast<uint32_t>(state_ >> 32);
    }
    // Gives 0 to n - 1; n must not be 0.
    uint32_t below(uint32_t n) { return next() % n; }
    // 0 never holds and 100 always does, and either way one number is drawn.
    bool chance(uint32_t percent) { return below(100) < percent; }
    // Takes one entry with equal chance, so repeating an entry makes it likelier: three None among
    // six modifiers means half the picks are None. The array's size is deduced, and a braced list
    // works too.
    template <typename T, size_t N>
    T pick(const T (&items)[N]) {
        return items[below(N)];
    }

private:
    uint64_t state_;
};

// Which write masks an instruction's destination takes.
enum class MaskRule { Any, SubsetXyz, Xyz, Xy, Full, XOrY, ColourOrAlpha };

// An arithmetic instruction of random programs: its sources, its mask
// rule, and whether its sources must select one component.
struct Arithmetic {
    Op op;
    // How many sources the instruction takes, without the destination, the predicate or any
    // address tokens.
    int sources;
    MaskRule mask = MaskRule::Any;
    bool scalarSources = false;
};

// Entries are picked by index, so adding or moving a row changes the programs that existing seeds
// give. The rows ending in true compute from one component per source. The matrix rows fix the
// mask to the number of rows they produce.
constexpr Arithmetic kModel3Common[] = {
    {Op::Mov, 1},  {Op::Add, 2}, {Op::Sub, 2},  {Op::Mad, 3},  {Op::Mul, 2},
    {Op::Rcp, 1, MaskRule::Any, true},          {Op::Rsq, 1, MaskRule::Any, true},
    {Op::Dp3, 2},  {Op::Dp4, 2}, {Op::Min, 2},  {Op::Max, 2},
    {Op::Exp, 1, MaskRule::Any, true},          {Op::Log, 1, MaskRule::Any, true},
    {Op::Lrp, 3},  {Op::Frc, 1}, {Op::M4x4, 2, MaskRule::Full}, {Op::M4x3, 2, MaskRule::Xyz},
    {Op::M3x4, 2, MaskRule::Full}, {Op::M3x3, 2, MaskRule::Xyz}, {Op::M3x2, 2, MaskRule::Xy},
    {Op::Pow, 2, MaskRule::Any, true},          {Op::Crs, 2, MaskRule::SubsetXyz},
    {Op::Abs, 1},  {Op::Nrm, 1, MaskRule::Xyz},
};
constexpr Arithmetic kPixelOnly[] = {
    {Op::Cmp, 3}, {Op::Dp2Add, 3}, {Op::Dsx, 1}, {Op::Dsy, 1},
};
constexpr Arithmetic kVertexOnly[] = {
    {Op::Slt, 2}, {Op::Sge, 2}, {Op::Lit, 1}, {Op::Dst, 2},
    {Op::ExpP, 1, MaskRule::Any, true}, {Op::LogP, 1, MaskRule::Any, true},
};
// Model 1 has separate colour and alpha units, so the masks here are limited to xyz, w or
// everything.
constexpr Arithmetic kModel1[] = {
    {Op::Mov, 1, MaskRule::ColourOrAlpha}, {Op::Add, 2, MaskRule::ColourOrAlpha}, {Op::Sub, 2, MaskRule::ColourOrAlpha},
    {Op::Mul, 2, MaskRule::ColourOrAlpha}, {Op::Mad, 3, MaskRule::ColourOrAlpha}, {Op::Lrp, 3, MaskRule::ColourOrAlpha},
    {Op::Dp3, 2, MaskRule::ColourOrAlpha}, {Op::Dp4, 2, MaskRule::ColourOrAlpha},
};

// Together these are the 15 masks that write something; 0 is left out.
constexpr uint32_t kAnyMasks[] = {kFullMask, X, Y, Z, W, XY, XYZ, ZW, XZ, 0xA, 0xB, 0xD, 0xE, 6, 9};
// The seven nonempty choices from x, y and z, for crs, which cannot write w.
constexpr uint32_t kSubsetXyz[] = {X, Y, Z, XY, XZ, 6, XYZ};
constexpr uint32_t kSwizzles[] = {kNoSwizzle, sx, sy, sz, sw, wzyx, xyxy, yzxw, xyzz, zwzw, xxyy,
                                  swizzle(2, 0, 1, 3), swizzle(1, 1, 0, 0), swizzle(3, 0, 0, 2)};
constexpr uint32_t kReplicates[] = {sx, sy, sz, sw};
constexpr ShaderComparison kComparisonsAll[] = {ShaderComparison::Gt, ShaderComparison::Eq, ShaderComparison::Ge,
                                          ShaderComparison::Lt, ShaderComparison::Ne, ShaderComparison::Le};

// A random program of one version: fixed declarations, then random
// arithmetic with, from model 2, blocks of control flow and predication.
class RandomProgram {
public:
    RandomProgram(RandomShaderVersion version, uint32_t seed)
        : version_(version), random_(seed), w_(versionTokenOf(version)) {}

    // instructions steers the random part, not the length of the program. Declarations, starting
    // moves, block ends and co-issued halves come on top. One object makes one program, as the
    // writer is finished here.
    std::vector<uint32_t> write(int instructions) {
        switch (version_) {
            case RandomShaderVersion::Pixel30:
            case RandomShaderVersion::Pixel2x:
            case RandomShaderVersion::Vertex30: model2and3(instructions); break;
            case RandomShaderVersion::Pixel14: pixel14(instructions); break;
            case RandomShaderVersion::Pixel11: pixel11(instructions); break;
        }
        return w_.finish();
    }

private:
    static uint32_t versionTokenOf(RandomShaderVersion v) {
        switch (v) {
            case RandomShaderVersion::Pixel30: return versionToken(true, 3, 0);
            case RandomShaderVersion::Pixel2x: return versionToken(true, 2, 1);
            case RandomShaderVersion::Pixel14: return versionToken(true, 1, 4);
            case RandomShaderVersion::Pixel11: return versionToken(true, 1, 1);
            case RandomShaderVersion::Vertex30: return versionToken(false, 3, 0);
        }
        return 0;
    }
    bool pixel() const { return version_ != RandomShaderVersion::Vertex30; }
    // False for ps_2_x, so among the programs of model2and3 it tells that version from the other
    // two.
    bool model3() const { return version_ == RandomShaderVersion::Pixel30 || version_ == RandomShaderVersion::Vertex30; }

    // A float of any exponent the oracle prints faithfully.
    float randomFloat() {
        // The mantissa is a 24-bit fraction in [0, 1), which a float holds exactly, and the
        // exponent runs from -14 to 15. Doubling and halving add no rounding. Draws of 1 << 23 and
        // 17 give 0.5 and 3, so the result is 4 or -4.
        const float mantissa = static_cast<float>(random_.below(1u << 24)) / static_cast<float>(1u << 24);
        const int exponent = static_cast<int>(random_.below(30)) - 14;
        float f = mantissa;
        for (int e = 0; e < exponent; ++e) f *= 2.0f;
        for (int e = 0; e > exponent; --e) f *= 0.5f;
        return random_.chance(50) ? -f : f;
    }
    // A float in [-1, 1] in steps of 1/256 (pixel shaders 1.x clamp constants).
    float unitFloat() { return static_cast<float>(static_cast<int>(random_.below(513)) - 256) / 256.0f; }

    // Rules with a fixed mask draw no number. XOrY also allows both, since sincos can write its
    // two results at once.
    uint32_t mask(MaskRule rule) {
        switch (rule) {
            case MaskRule::Any: return random_.pick(kAnyMasks);
            case MaskRule::SubsetXyz: return random_.pick(kSubsetXyz);
            case MaskRule::Xyz: return XYZ;
            case MaskRule::Xy: return XY;
            case MaskRule::Full: return kFullMask;
            case MaskRule::XOrY: return random_.pick({X, Y, XY});
            case MaskRule::ColourOrAlpha: return random_.pick({kFullMask, XYZ, W});
        }
        return kFullMask;
    }

    // --- Models 2 and 3 ---------------------------------------------------

    uint32_t temp() { return random_.below(kTemps); }

    // A source of models 2 and 3: a temporary, constant or input with a
    // random swizzle and modifier; inside a loop a constant may be
    // addressed by aL, after mova by a0.
    void source(std::vector<uint32_t>& out, bool scalar, bool modifiers = true) {
        // A scalar source repeats one component whatever modifiers says. With modifiers off, a
        // non-scalar source is left plain, which textureLoad asks for.
        const uint32_t swz = scalar ? random_.pick(kReplicates) : modifiers ? random_.pick(kSwizzles) : kNoSwizzle;
        static constexpr M kMods[] = {M::None, M::None, M::None, M::Negate, M::Abs, M::AbsNegate};
        const M mod = modifiers ? random_.pick(kMods) : M::None;
        // ps_2_x draws from four cases, and the fourth is a temporary again, so half its sources
        // are temporaries instead of a third.
        switch (random_.below(version_ == RandomShaderVersion::Pixel2x ? 4 : 3)) {
            case 0:
            case 3: out.push_back(r(temp(), swz, mod)); break;
            case 1:
                // Relative operands start at c8 to c15, the registers of the "scale" array in the
                // constant table, and add two tokens to the list. aL exists only inside a loop
                // block, so the depth is tested first.
                if (loopDepth_ > 0 && random_.chance(30)) {
                    out.push_back(sourceToken(R::Const, 8 + random_.below(8), swz, mod, true));
                    out.push_back(loopAddressToken());
                } else if (!pixel() && random_.chance(30)) {
                    out.push_back(sourceToken(R::Const, 8 + random_.below(8), swz, mod, true));
                    // Picks a0.x or a0.y, the two components that model2and3 sets with mova before
                    // any random instruction.
                    out.push_back(a0AddressToken(random_.below(2)));
                } else {
                    // Plain constants stay within c0 to c7, which model2and3 defines.
                    out.push_back(c(random_.below(8), swz, mod));
                }
                break;
            case 2:
                if (version_ == RandomShaderVersion::Pixel2x && random_.chance(50)) out.push_back(t(random_.below(2), swz, mod));
                else out.push_back(v(random_.below(version_ == RandomShaderVersion::Pixel2x ? 2 : kInputs), swz, mod));
                break;
        }
    }

    // One random arithmetic instruction, predicated now and then.
    void arithmetic() {
        // A quarter of the instructions come from the table of the shader's own kind and the rest
        // from the common one. below(4) stands before the kind test, so its number is used up even
        // when the test then fails.
        Arithmetic a = random_.below(4) == 0 && pixel() ? random_.pick(kPixelOnly)
                       : random_.below(4) == 0 && !pixel() ? random_.pick(kVertexOnly)
                                                          : random_.pick(kModel3Common);
        // In a random ps_2_x program a drawn dsx or dsy becomes a mov, which also takes one
        // source.
        if (pixel() && !model3() && (a.op == Op::Dsx || a.op == Op::Dsy)) a = {Op::Mov, 1};
        uint32_t modifiers = 0;
        if (random_.chance(25) && a.op != Op::Frc) modifiers |= kSaturate;
        if (pixel() && random_.chance(25)) modifiers |= kPartialPrecision;
        std::vector<uint32_t> operands = {dr(temp(), mask(a.mask), modifiers)};
        // Predication waits until a setp has been written. The predicate token has to be added
        // here, after the destination and before the sources.
        const bool predicated = predicateSet_ && random_.chance(15);
        if (predicated) operands.push_back(pred(random_.pick({kNoSwizzle, sx, sy, sz, sw}), random_.chance(50)));
        for (int k = 0; k < a.sources; ++k) {
            const bool scalar = a.scalarSources || (a.op == Op::Dp2Add && k == 2);
            // The second source of a matrix product is its first row. Starting at c0 or c4 keeps
            // up to four rows inside the defined c0 to c7. The range test needs the five matrix
            // instructions to be consecutive in ShaderOp, from M4x4 to M3x2.
            if ((a.op >= Op::M4x4 && a.op <= Op::M3x2) && k == 1) operands.push_back(c(4 * random_.below(2)));
            else source(operands, scalar);
        }
        put(a.op, operands, 0, predicated);
    }

    void sincos() {
        std::vector<uint32_t> operands = {dr(temp(), mask(MaskRule::XOrY))};
        source(operands, true);
        // Before model 3 sincos has two more constant operands, and c6 and c7 fill these places.
        if (!model3()) {
            operands.push_back(c(6));
            operands.push_back(c(7));
        }
        put(Op::SinCos, operands);
    }

    void textureLoad() {
        // Stays within the samplers that model2and3 declares: s0 to s2 for pixel shaders, s0 for
        // vertex shaders.
        const uint32_t sampler = pixel() ? random_.below(3) : 0;
        std::vector<uint32_t> operands = {dr(temp(), kFullMask, pixel() && random_.chance(20) ? kPartialPrecision : 0)};
        source(operands, false, false);
        operands.push_back(s(R::Sampler, sampler));
        if (!pixel()) {
            put(Op::TexLdl, operands);
            return;
        }
        // ps_2_x draws only from the first three cases, so it gets no texldl or texldd.
        switch (random_.below(model3() ? 5 : 3)) {
            case 0: put(Op::Tex, operands); break;
            case 1: put(Op::Tex, operands, kTexldProject); break;
            case 2: put(Op::Tex, operands, kTexldBias); break;
            case 3: put(Op::TexLdl, operands); break;
            case 4:
                // The two gradients of texldd come after the sampler, so they are added last.
                source(operands, false, false);
                source(operands, false, false);
                put(Op::TexLdd, operands);
                break;
        }
    }

    void setp() {
        std::vector<uint32_t> operands = {d(R::Predicate, 0, random_.pick(kAnyMasks))};
        source(operands, false);
        source(operands, false);
        put(Op::SetP, operands, static_cast<uint32_t>(random_.pick(kComparisonsAll)));
        // From here on arithmetic() may predicate and body() may write breakp. The flag is not
        // cleared again.
        predicateSet_ = true;
    }

    // ifc and breakc compare two single values, so both sources repeat one component.
    void comparisonOperands(std::vector<uint32_t>& operands) {
        source(operands, true);
        source(operands, true);
    }

    // A block of control flow around a few instructions.
    void block(int& budget, int depth) {
        std::vector<uint32_t> operands;
        // Kinds 0 to 2 are if blocks, 3 is rep and 4 is loop. ps_2_x draws from four and so gets
        // no loop.
        const uint32_t kind = random_.below(model3() ? 5 : 4);
        switch (kind) {
            case 0: put(Op::If, {s(R::ConstBool, random_.below(2), kNoSwizzle, random_.chance(30) ? M::Not : M::None)}); break;
            case 1:
                comparisonOperands(operands);
                put(Op::IfC, operands, static_cast<uint32_t>(random_.pick(kComparisonsAll)));
                break;
            case 2:
                // An if on the predicate needs p0 set, so a setp is written first when there has
                // been none.
                if (!predicateSet_) setp();
                put(Op::If, {pred(random_.pick(kReplicates), random_.chance(50))});
                break;
            case 3: put(Op::Rep, {s(R::ConstInt, random_.below(2))}); break;
            case 4: put(Op::Loop, {s(R::Loop, 0), s(R::ConstInt, random_.below(2))}); break;
        }
        const bool loop = kind >= 3;
        // The depths go up once the opening instruction is written and come down before the
        // closing one, so aL and breaks are drawn just for instructions inside the block. A loop
        // raises both depths, a rep only the second.
        if (kind == 4) ++loopDepth_;
        if (loop) ++repeatDepth_;
        // Asks for two to five entries, but body() stops early when the shared budget is used up.
        body(budget, depth + 1, 2 + static_cast<int>(random_.below(4)));
        // Only the if kinds can have an else. Its body is empty when the budget is already gone,
        // and the block is still closed.
        if (kind <= 2 && random_.chance(40)) {
            put(Op::Else, {});
            body(budget, depth + 1, 1 + static_cast<int>(random_.below(3)));
        }
        if (kind == 4) --loopDepth_;
        if (loop) --repeatDepth_;
        put(kind <= 2 ? Op::EndIf : kind == 3 ? Op::EndRep : Op::EndLoop, {});
    }

    void body(int& budget, int depth, int count) {
        // count limits this body and budget the whole program. Nested bodies lower the same
        // budget, and the step after a block lowers it once more: with 1 left, the block uses it
        // and this loop takes it to -1. Hence the tests for > 0 instead of != 0.
        for (int k = 0; k < count && budget > 0; ++k, --budget) {
            const uint32_t what = random_.below(100);
            // A number whose condition fails falls through to the next range. At depth 0 a model 3
            // program opens a block for 0 to 7 and loads a texture for 8 to 19; at depth 2 blocks
            // are barred and 0 to 19 all load textures.
            if (what < 8 && depth < 2 && version_ != RandomShaderVersion::Pixel2x) block(budget, depth);
            else if (what < 12 && depth < 2 && version_ == RandomShaderVersion::Pixel2x) block(budget, depth);
            else if (what < 20) textureLoad();
            else if (what < 24) setp();
            else if (what < 27) sincos();
            else if (what < 30 && repeatDepth_ > 0) {
                std::vector<uint32_t> operands;
                comparisonOperands(operands);
                put(Op::BreakC, operands, static_cast<uint32_t>(random_.pick(kComparisonsAll)));
            } else if (what < 32 && repeatDepth_ > 0 && predicateSet_) {
                put(Op::BreakP, {pred(random_.pick(kReplicates), random_.chance(50))});
            } else {
                arithmetic();
            }
        }
    }

    // Writes everything the random part may read before it starts: constants, declarations,
    // temporaries and, in vertex shaders, the address register. Registers drawn in source(),
    // textureLoad() and block() must stay within what is set up here.
    void model2and3(int instructions) {
        const uint32_t version = versionTokenOf(version_);
        ShaderConstantTable table;
        const std::string creator = "random program " + std::to_string(random_.next() % 1000);
        table.creator = creator;
        table.target = versionKind(version) == kPixelShaderKind ? "ps_3_0" : "vs_3_0";
        if (version_ == RandomShaderVersion::Pixel2x) table.target = "ps_2_x";
        // Describes c8 to c15 as an array of eight vectors, the registers that source() uses as
        // bases for relative operands.
        table.constants = {constant("scale", ConstantRegisterSet::Float4, 8, 8, ConstantClass::Vector,
                                    ConstantType::Float, 1, 4, 8)};
        w_.comment(constantTableWords(table, version));
        for (uint32_t k = 0; k < 8; ++k) w_.def(k, randomFloat(), randomFloat(), randomFloat(), randomFloat());
        // The first two values, pass count and start, lie in 0 to 255 and the step in -128 to 127.
        for (uint32_t k = 0; k < 2; ++k)
            defi(w_, k, static_cast<int32_t>(random_.below(256)), static_cast<int32_t>(random_.below(256)),
                 static_cast<int32_t>(random_.below(256)) - 128, 0);
        defb(w_, 0, random_.chance(50));
        defb(w_, 1, random_.chance(50));
        if (version_ == RandomShaderVersion::Pixel2x) {
            const uint32_t kDeclared = kParameterBit;
            w_.op(Op::Dcl, {kDeclared, d(R::Texture, 0)});
            w_.op(Op::Dcl, {kDeclared, d(R::Texture, 1, XY)});
            w_.op(Op::Dcl, {kDeclared, d(R::Input, 0)});
            w_.op(Op::Dcl, {kDeclared, d(R::Input, 1, XYZ)});
        } else {
            static constexpr uint32_t kUsages[] = {kUsageTexCoord, kUsageColor, kUsageNormal, kUsagePosition, kUsageBlendIndices, kUsageFog};
            // The usage index is the register number, so two inputs that draw the same usage still
            // differ, for example texcoord0 and texcoord3.
            for (uint32_t k = 0; k < kInputs; ++k) {
                const uint32_t usage = random_.pick(kUsages);
                const uint32_t modifiers = pixel() && random_.chance(20) ? kCentroid : 0;
                w_.op(Op::Dcl, {usageToken(usage, k), d(R::Input, k, random_.pick({kFullMask, XY, XYZ}), modifiers)});
            }
        }
        if (!pixel()) {
            dcl(w_, kUsagePosition, 0, d(R::Output, 0));
            dcl(w_, kUsageTexCoord, 0, d(R::Output, 1, random_.pick({kFullMask, XY})));
        }
        dclSampler(w_, kTexture2D, 0);
        if (pixel()) {
            dclSampler(w_, kTextureCube, 1);
            dclSampler(w_, kTextureVolume, 2);
        }
        // Gives every temporary a value, so that a random source does not read a register nothing
        // has written.
        for (uint32_t k = 0; k < kTemps; ++k) w_.op(Op::Mov, {dr(k), c(k)});
        if (!pixel()) w_.op(Op::MovA, {d(R::Address, 0, XY), c(0)});
        // The budget is handed down by reference, so blocks use it up too. With 0 or fewer
        // instructions the random part is skipped and the program still gets its setup and
        // outputs.
        int budget = instructions;
        while (budget > 0) body(budget, 0, budget);
        if (pixel()) {
            w_.op(Op::Mov, {d(R::ColorOut, 0), r(0)});
        } else {
            w_.op(Op::Mov, {d(R::Output, 0), r(0)});
            w_.op(Op::Mov, {d(R::Output, 1), r(1)});
        }
    }

    // --- Model 1 ----------------------------------------------------------

    // A source of pixel shaders 1.x: registers `regs` (temporaries,
    // textures, colours, constants) with the modifiers of the version.
    uint32_t source1(bool ps14, bool phase2) {
        static constexpr M kMods11[] = {M::None, M::None, M::Negate, M::Bias, M::BiasNegate, M::Sign, M::SignNegate,
                                        M::Complement};
        static constexpr M kMods14[] = {M::None, M::None, M::Negate, M::Bias, M::BiasNegate, M::Sign, M::SignNegate,
                                        M::Complement, M::X2, M::X2Negate};
        const M mod = ps14 ? random_.pick(kMods14) : random_.pick(kMods11);
        // Most operands keep all components. Otherwise 1.4 may repeat any component, while 1.1
        // repeats only w.
        const uint32_t swz = random_.chance(70) ? kNoSwizzle : ps14 ? random_.pick(kReplicates) : sw;
        switch (random_.below(4)) {
            case 0: return r(random_.below(2), swz, mod);
            // Reads what the program has loaded by then: r0 to r3 in 1.4, t0 to t2 in 1.1.
            case 1: return ps14 ? r(random_.below(4), swz, mod) : t(random_.below(3), swz, mod);
            case 2:
                // In 1.4 the colour registers can be read only after phase, so the first half
                // takes a temporary instead.
                if (!ps14 || phase2) return v(random_.below(2), swz, mod);
                return r(random_.below(2), swz, mod);
            // c0 to c5 are the constants both 1.x programs define, and they are used without a
            // source modifier.
            default: return c(random_.below(6), swz, M::None);
        }
    }

    void arithmetic1(bool ps14, bool phase2) {
        const Arithmetic a = random_.pick(kModel1);
        // The repeated 0 makes an unscaled result likelier: half the picks for 1.1 and a third for
        // 1.4.
        static constexpr uint32_t kShifts11[] = {0, 0, 0, kShiftX2, kShiftX4, kShiftD2};
        static constexpr uint32_t kShifts14[] = {0, 0, 0, kShiftX2, kShiftX4, kShiftX8, kShiftD2, kShiftD4, kShiftD8};
        const uint32_t shift = ps14 ? random_.pick(kShifts14) : random_.pick(kShifts11);
        const uint32_t modifiers = random_.chance(30) ? kSaturate : 0;
        const uint32_t dest = random_.below(2);
        uint32_t m = mask(a.mask);
        // A dot product gives one value for the colour unit, so dp4 gets the full mask, and so
        // does a dp3 that drew w alone. A dp3 that drew xyz keeps it.
        if (a.op == Op::Dp4 || (a.op == Op::Dp3 && m == W)) m = kFullMask;
        std::vector<uint32_t> operands = {dr(dest, m, modifiers, shift)};
        for (int k = 0; k < a.sources; ++k) operands.push_back(source1(ps14, phase2));
        put(a.op, operands);
        // Colour and alpha halves of one instruction slot.
        if (m == XYZ && a.op != Op::Dp4 && random_.chance(40)) {
            // An instruction that wrote just xyz leaves the alpha unit free. The second half is an
            // add that fills w of the same register.
            std::vector<uint32_t> alpha = {dr(dest, W)};
            for (int k = 0; k < 2; ++k) alpha.push_back(source1(ps14, phase2));
            w_.coissued(Op::Add, {alpha[0], alpha[1], alpha[2]});
        }
    }

    void pixel11(int instructions) {
        for (uint32_t k = 0; k < 6; ++k) w_.def(k, unitFloat(), unitFloat(), unitFloat(), unitFloat());
        // Loads t0 to t2 before the arithmetic, since source1() may read any of them; the moves
        // after it do the same for r0 and r1.
        for (uint32_t k = 0; k < 3; ++k) w_.op(random_.chance(70) ? Op::Tex : Op::TexCoord, {d(R::Texture, k)});
        w_.op(Op::Mov, {dr(0), t(0)});
        w_.op(Op::Mov, {dr(1), c(0)});
        for (int k = 0; k < instructions; ++k) arithmetic1(false, false);
    }

    void pixel14(int instructions) {
        for (uint32_t k = 0; k < 6; ++k) w_.def(k, unitFloat(), unitFloat(), unitFloat(), unitFloat());
        // Fills r0 to r2, and the texcrd below fills r3, so the first half has values for the four
        // temporaries it may read.
        for (uint32_t k = 0; k < 3; ++k) {
            const M mod = random_.pick({M::None, M::DivideZ, M::DivideW});
            w_.op(Op::Tex, {dr(k), t(k, kNoSwizzle, mod)});
        }
        w_.op(Op::TexCoord, {dr(3, XYZ), t(3, kNoSwizzle, random_.pick({M::None, M::DivideZ}))});
        // The first phase gets the smaller half: 5 instructions split into 2 here and 3 after
        // phase.
        for (int k = 0; k < instructions / 2; ++k) arithmetic1(true, false);
        w_.op(Op::Phase, {});
        // The coordinates are a result of the first half, a load that only the second phase can
        // do.
        w_.op(Op::Tex, {dr(4), r(random_.below(2))});
        for (int k = 0; k < instructions - instructions / 2; ++k) arithmetic1(true, true);
        // r0 is the output of a 1.x pixel shader, so the colour loaded after phase ends up as the
        // result.
        w_.op(Op::Mov, {dr(0), r(4)});
    }

    // predicated must be true exactly when the second operand is a predicate token.
    void put(Op op, const std::vector<uint32_t>& operands, uint32_t controls = 0, bool predicated = false) {
        w_.op(op, operands, controls, predicated);
    }

    // Each temporary starts as a copy of the constant with its number, and only c0 to c7 are
    // defined, so a larger count would need more constants.
    static constexpr uint32_t kTemps = 8;
    static constexpr uint32_t kInputs = 4;

    RandomShaderVersion version_;
    Random random_;
    ShaderTokenWriter w_;
    // Counts open loop blocks alone, as only they provide aL.
    int loopDepth_ = 0;
    // Counts open loop and rep blocks, since a break is valid in either.
    int repeatDepth_ = 0;
    bool predicateSet_ = false;
};

}  // namespace

// Lays out the constant table comment, with each position worked out before anything is written.
// With two constants the records start at 28, the types at 28 + 2 * 20 = 68 and the strings at 68
// + 2 * 16 = 100.
std::vector<uint32_t> constantTableWords(const ShaderConstantTable& table, uint32_t version) {
    // Offsets count from the byte after "CTAB": the header, the constant
    // records, one type record each, then the strings.
    constexpr uint32_t kHeader = 28, kRecord = 20, kType = 16;
    const auto count = static_cast<uint32_t>(table.constants.size());
    ByteWriter w(EndianMode::Little);
    const uint32_t records = kHeader;
    const uint32_t types = records + count * kRecord;
    uint32_t strings = types + count * kType;
    // The order is fixed: creator, target, then the names, so the name of constant i has its
    // offset at 2 + i.
    std::vector<std::string_view> texts = {table.creator, table.target};
    for (const ShaderConstant& c : table.constants) texts.push_back(c.name);
    std::vector<uint32_t> offsets;
    for (std::string_view t : texts) {
        offsets.push_back(strings);
        // The extra byte is the terminating zero. If the creator "ab" is at 100, the target is at
        // 103.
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
        // Constant i points at type record i, so the second loop has to go through the constants
        // in the same order.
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
    // Writes the strings in the order their offsets were counted; any other order would make
    // records point at the wrong text.
    for (std::string_view t : texts) w.cString(std::string(t));
    // Pads to whole words, because the loop below reads four bytes at a time.
    w.alignTo(4);
    // The code word comes before the table and is not counted in its offsets.
    std::vector<uint32_t> words = {kConstantTableCode};
    const Bytes& b = w.data();
    // Joins the bytes low byte first, whatever the host's byte order: 1C 00 00 00 becomes 28. The
    // casts come before the shifts so that a high byte does not run into the sign bit of an int.
    for (size_t i = 0; i < b.size(); i += 4)
        words.push_back(static_cast<uint32_t>(b[i]) | static_cast<uint32_t>(b[i + 1]) << 8 |
                        static_cast<uint32_t>(b[i + 2]) << 16 | static_cast<uint32_t>(b[i + 3]) << 24);
    return words;
}

std::vector<uint32_t> textWords(const std::string& text) {
    // Rounds up so that at least one zero byte follows the text: 3 characters take one word, 4
    // take two, and an empty text takes one word of zeros.
    std::vector<uint32_t> words((text.size() + 4) / 4, 0);
    std::memcpy(words.data(), text.data(), text.size());
    return words;
}

// Samples of the same version are told apart by the instruction they are about. A value outside
// the enumeration gives an empty name.
const char* shaderSampleName(ShaderSample sample) {
    switch (sample) {
        case ShaderSample::Pixel30: return "ps_3_0";
        case ShaderSample::Pixel20: return "ps_2_0";
        case ShaderSample::Pixel2x: return "ps_2_x";
        case ShaderSample::Pixel11: return "ps_1_1";
        case ShaderSample::Pixel12: return "ps_1_2";
        case ShaderSample::Pixel13: return "ps_1_3";
        case ShaderSample::Pixel13Matrix2: return "ps_1_3 texm3x2";
        case ShaderSample::Pixel13Depth: return "ps_1_3 texm3x2depth";
        case ShaderSample::Pixel12Dot: return "ps_1_2 texdp3";
        case ShaderSample::Pixel13Tex: return "ps_1_3 texm3x3tex";
        case ShaderSample::Pixel13Vspec: return "ps_1_3 texm3x3vspec";
        case ShaderSample::Pixel14: return "ps_1_4";
        case ShaderSample::Vertex11: return "vs_1_1";
        case ShaderSample::Vertex20: return "vs_2_0";
        case ShaderSample::Vertex30: return "vs_3_0";
    }
    return "";
}

// Pixel13Tex and Pixel13Vspec share one builder and differ only in the instruction that ends the
// matrix. A value outside the enumeration gives an empty stream.
std::vector<uint32_t> shaderSampleTokens(ShaderSample sample) {
    switch (sample) {
        case ShaderSample::Pixel30: return pixel30();
        case ShaderSample::Pixel20: return pixel20();
        case ShaderSample::Pixel2x: return pixel2x();
        case ShaderSample::Pixel11: return pixel11();
        case ShaderSample::Pixel12: return pixel12();
        case ShaderSample::Pixel13: return pixel13();
        case ShaderSample::Pixel13Matrix2: return pixel13Matrix2();
        case ShaderSample::Pixel13Depth: return pixel13Depth();
        case ShaderSample::Pixel12Dot: return pixel12Dot();
        case ShaderSample::Pixel13Tex: return pixel13Matrix3(Op::TexM3x3Tex);
        case ShaderSample::Pixel13Vspec: return pixel13Matrix3(Op::TexM3x3VSpec);
        case ShaderSample::Pixel14: return pixel14();
        case ShaderSample::Vertex11: return vertex11();
        case ShaderSample::Vertex20: return vertex20();
        case ShaderSample::Vertex30: return vertex30();
    }
    return {};
}

std::vector<uint32_t> randomShaderTokens(RandomShaderVersion version, uint32_t seed, int instructions) {
    return RandomProgram(version, seed).write(instructions);
}

// rows and columns describe one element and count the registers of the whole: "lights" is two
// elements of 1 by 3 in two registers. Type details are always set here, so hasType is true.
ShaderConstant constant(const char* name, ConstantRegisterSet set, uint16_t index, uint16_t count, ConstantClass cls,
                        ConstantType type, uint16_t rows, uint16_t columns, uint16_t elements) {
    ShaderConstant k;
    k.name = name;
    k.registerSet = set;
    k.registerIndex = index;
    k.registerCount = count;
    k.hasType = true;
    k.typeClass = cls;
    k.type = type;
    k.rows = rows;
    k.columns = columns;
    k.elements = elements;
    return k;
}

}  // namespace tavox::writers
