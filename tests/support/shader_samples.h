#pragma once
// Whole shader programs as token streams, for the disassembler's and the
// views' tests, the fuzzers' seeds and the benchmarks: a program for each
// shader version that uses what the version offers (declarations,
// constants, a constant table, every instruction with its modifiers,
// swizzles and write masks, relative addressing, predication and control
// flow), and random programs.

#include <cstdint>
#include <string>
#include <vector>

#include "formats/shader_ctab.h"
#include "writers/shader_writer.h"

namespace tavox::writers {

enum class ShaderSample {
    Pixel30,   // ps_3_0: everything a pixel shader 3.0 can say
    Pixel20,   // ps_2_0: t# and v# declared without usage, sincos with its constants
    Pixel2x,   // ps_2_x: predication, dynamic flow control, gradients, abs
    Pixel11,   // ps_1_1: tex, texcoord, texbem, source modifiers, result shifts, co-issue
    Pixel12,         // ps_1_2: texreg2ar, texreg2gb, texreg2rgb
    Pixel12Dot,      // ps_1_2: texdp3tex, texdp3
    Pixel13,         // ps_1_3: texm3x3pad and texm3x3spec, cmp
    Pixel13Matrix2,  // ps_1_3: texm3x2pad and texm3x2tex, texbeml, texkill
    Pixel13Depth,    // ps_1_3: texm3x2depth
    Pixel13Tex,      // ps_1_3: texm3x3tex
    Pixel13Vspec,    // ps_1_3: texm3x3vspec
    Pixel14,   // ps_1_4: texcrd and texld with _dz and _dw, phase, bem, _x2 sources
    Vertex11,  // vs_1_1: c[a0.x] without address tokens, oPos, oFog, oPts, oD#, oT#
    Vertex20,  // vs_2_0: mova, c#[a0.x] with address tokens, loops, calls
    Vertex30,  // vs_3_0: output declarations, texldl, predication, c#[aL]
};

constexpr ShaderSample kShaderSamples[] = {
    ShaderSample::Pixel30,      ShaderSample::Pixel20,        ShaderSample::Pixel2x,      ShaderSample::Pixel11,
    ShaderSample::Pixel12,      ShaderSample::Pixel12Dot,     ShaderSample::Pixel13,      ShaderSample::Pixel13Matrix2,
    ShaderSample::Pixel13Depth, ShaderSample::Pixel13Tex,     ShaderSample::Pixel13Vspec, ShaderSample::Pixel14,
    ShaderSample::Vertex11,     ShaderSample::Vertex20,       ShaderSample::Vertex30,
};

// The version line the sample starts with, and for versions with several
// samples what sets the sample apart: "ps_3_0", "ps_1_3 texm3x2", ...
const char* shaderSampleName(ShaderSample sample);
std::vector<uint32_t> shaderSampleTokens(ShaderSample sample);

// The versions random programs are made for.
enum class RandomShaderVersion { Pixel30, Pixel2x, Pixel14, Pixel11, Vertex30 };
constexpr RandomShaderVersion kRandomShaderVersions[] = {
    RandomShaderVersion::Pixel30, RandomShaderVersion::Pixel2x, RandomShaderVersion::Pixel14,
    RandomShaderVersion::Pixel11, RandomShaderVersion::Vertex30,
};

// A program of `instructions` random arithmetic instructions (random
// registers, write masks, swizzles and modifiers that the version allows)
// around fixed declarations and, from model 2, blocks of control flow;
// the same for the same seed on every platform.
std::vector<uint32_t> randomShaderTokens(RandomShaderVersion version, uint32_t seed, int instructions = 40);

// The words of a comment holding a constant table: "CTAB", the header,
// the constant records, their types and strings. A constant's type record
// is written from its class, type, rows, columns and elements.
std::vector<uint32_t> constantTableWords(const ShaderConstantTable& table, uint32_t version);
// The words of a comment holding `text` (NUL-padded to whole words).
std::vector<uint32_t> textWords(const std::string& text);

// A constant table entry with its type record, as the samples write them.
ShaderConstant constant(const char* name, ConstantRegisterSet set, uint16_t index, uint16_t count, ConstantClass cls,
                        ConstantType type, uint16_t rows, uint16_t columns, uint16_t elements = 1);

}  // namespace tavox::writers
