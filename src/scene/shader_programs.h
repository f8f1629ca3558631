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
#include <string>

#include "scene/render_modes.h"

namespace tavox {

// The names of the programs' constants and samplers: the texts declare
// them under these names, and the code sets and binds them by them.
namespace uniforms {
inline constexpr char kWorldViewProj[] = "worldViewProj";
inline constexpr char kWorldInverseTransposeMatrix[] = "worldInverseTransposeMatrix";
inline constexpr char kBones[] = "bones";  // an array: element k is "bones[k]"
inline constexpr char kResolution[] = "Resolution";
inline constexpr char kTexTransform[] = "TexTransform";
inline constexpr char kFilterSize[] = "FilterSize";
inline constexpr char kJitterScale[] = "JitterScale";
inline constexpr char kAmbiantTexture[] = "ambiantTexture";
inline constexpr char kBumpTexture[] = "bumpTexture";
inline constexpr char kShadowMapSampler[] = "ShadowMapSampler";
inline constexpr char kJitterSampler[] = "JitterSampler";
// The depth program's world, view and projection.
inline constexpr char kDepthWorldViewProj[] = "WorldViewProj";
// The quad's texture and what it shows of it.
inline constexpr char kPicture[] = "picture";
inline constexpr char kDisplay[] = "display";
// The wireframe programs' switch between triangles and whole lines.
inline constexpr char kDrawingLines[] = "drawingLines";
}  // namespace uniforms

struct ProgramTexts {
    std::string vertex;
    std::string pixel;
    VertexDeclaration declaration;
    // The programs draw the wireframe (see wireframeProgramTexts).
    bool drawsWireframe = false;
};

// The pairs of the render modes, by their numbers.
const std::array<ProgramTexts, kProgramPairCount>& meshProgramTexts();
const ProgramTexts& meshProgramTexts(ProgramPair pair);
// The depth program of the shadow pass (kDepthWorldViewProj).
const ProgramTexts& depthProgramTexts();
// Coloured lines (kWorldViewProj; position and packed colour).
const ProgramTexts& lineProgramTexts();
// A texture on a quad (kWorldViewProj, already in OpenGL's depth range;
// the sampler kPicture), opaque whatever its alpha. kDisplay x: 0 the
// colours (the default), 1 the colours over a grey checkerboard by their
// alpha, 2 the alpha alone as grey.
const ProgramTexts& quadProgramTexts();

// The wireframe mode's programs: the pair it draws with (VertexColourLit
// for 64-byte vertices, TwoBoneFacing for the others; any other pair gives
// VertexColourLit's) made to draw a mesh's edges as one-pixel lines, those
// of the triangles that face the viewer. Drawn on the triangles (as
// wireTriangles gives them, each vertex's corner number at
// kWireCornerAttribute, culled as usual), they keep only the pixels of
// their edges' lines that lie on their side; with kDrawingLines x = 1 they
// draw lines whole (the outlines, see wire_outlines.h).
const ProgramTexts& wireframeProgramTexts(ProgramPair pair);

}  // namespace tavox
