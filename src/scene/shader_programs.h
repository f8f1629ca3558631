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
    // The programs draw the wireframe (see wireframeProgramTexts).
    bool drawsWireframe = false;
};

// Pairs 0 to 7 (the index of the mode table).
const std::array<ProgramTexts, 8>& meshProgramTexts();
// The depth program of the shadow pass ("WorldViewProj").
const ProgramTexts& depthProgramTexts();
// Coloured lines ("worldViewProj"; position and packed colour).
const ProgramTexts& lineProgramTexts();
// A texture on a quad ("worldViewProj", already in OpenGL's depth range;
// the sampler "picture"), opaque whatever its alpha. "display" x: 0 the
// colours (the default), 1 the colours over a grey checkerboard by their
// alpha, 2 the alpha alone as grey.
const ProgramTexts& quadProgramTexts();

// The wireframe mode's programs: pair 1 or 7 (those the mode draws with)
// made to draw a mesh's edges as one-pixel lines, those of the triangles
// that face the viewer. Drawn on the triangles (as wireTriangles gives
// them, each vertex's corner number at kWireCornerAttribute, culled as
// usual), they keep only the pixels of their edges' lines that lie on
// their side; with "drawingLines" x = 1 they draw lines whole (the
// outlines, see wire_outlines.h).
const ProgramTexts& wireframeProgramTexts(int pair);

}  // namespace tavox
