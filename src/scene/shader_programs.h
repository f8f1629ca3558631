#pragma once
// The GLSL texts of the programs: the eight pairs of the render modes, the
// depth program of the shadow pass, the program that draws skeleton lines
// and the one that shows a texture on a quad.
//
// Matrices are set as the game's data has them (row-major, for row
// vectors) and arrive in GLSL transposed, so `m * v` is the row vector v
// times the matrix. Clip positions are computed with Direct3D's depth
// range (0..w) and mapped to OpenGL's (-w..w) only for gl_Position.

#include <array>

#include "scene/render_modes.h"

namespace tavox {

struct ProgramTexts {
    const char* vertex;
    const char* pixel;
    VertexDeclaration declaration;
};

// Pairs 0 to 7 (the index of the mode table).
const std::array<ProgramTexts, 8>& meshProgramTexts();
// The depth program of the shadow pass ("WorldViewProj").
const ProgramTexts& depthProgramTexts();
// Coloured lines ("worldViewProj"; position and packed colour).
const ProgramTexts& lineProgramTexts();
// A texture on a quad ("worldViewProj", already in OpenGL's depth range;
// the sampler "picture"), opaque whatever its alpha.
const ProgramTexts& quadProgramTexts();

}  // namespace tavox
