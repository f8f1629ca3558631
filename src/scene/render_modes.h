#pragma once
// Render modes, the program pair each mode draws with, and the vertex
// attributes of the mesh formats as the programs read them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavox {

enum RenderMode : int {
    kWireframe = 0,
    kAmbientOcclusion = 1,
    kTexture = 2,
    kNormalMapping = 3,
    kTextureNormalMap = 4,
    kInkTextureNormalMap = 5,
    kShadowedInkTextureNormalMap = 6,
    kNoPrograms = 7,  // binds no programs: whatever is bound draws
};
inline constexpr int kRenderModeCount = 8;

// The names of modes 0 to 6 in the model view's list.
const std::array<std::string, 7>& renderModeNames();

// The program pair for a mode and a vertex size: by the 64-byte column for
// 64-byte vertices, by the 40-byte column for every other size; -1 in mode 7
// (and for modes outside 0..7).
int programPairFor(int mode, uint32_t vertexSize);

// Which textures a mode binds per submesh.
bool modeBindsColour(int mode);   // 2, 4, 5, 6
bool modeBindsNormal(int mode);   // 3, 4, 5, 6
bool modeBindsShadow(int mode);   // every mode but 0

// Vertex attribute locations shared by every program.
enum AttributeLocation : unsigned {
    kPositionAttribute = 0,
    kNormalAttribute = 1,
    kTexCoordAttribute = 2,
    kTangentAttribute = 3,
    kColourAttribute = 4,
    kBlendIndicesAttribute = 5,
    kBlendWeightsAttribute = 6,
    kWireCornerAttribute = 7,  // the wireframe's, from a buffer of its own (see WireTriangles)
};
inline constexpr unsigned kAttributeCount = 8;

// How one attribute is read from a vertex buffer (OpenGL terms).
struct MeshAttribute {
    unsigned location;
    int components;      // 1..4, or GL_BGRA (0x80E1) for a packed colour read blue, green, red, alpha
    unsigned type;       // GL_FLOAT (0x1406) or GL_UNSIGNED_BYTE (0x1401)
    size_t offset;       // bytes into the vertex
    bool normalized;     // bytes scaled to 0..1
    bool integer;        // handed to the program as integers
};

// The declarations the programs are written for: the two mesh formats,
// the first 24 bytes of both (the depth program), a line vertex (position
// and packed colour, 16 bytes) and a textured quad's vertex (position and
// texture coordinate, 20 bytes).
enum class VertexDeclaration { V64, V40, D24, Line, Quad };
const std::vector<MeshAttribute>& declarationAttributes(VertexDeclaration declaration);

// The attributes a mesh of this vertex size supplies, never reaching past
// the vertex: 64 bytes the V64 declaration, 40 bytes V40, 32 bytes position,
// normal and texture coordinate; other sizes the V40 fields that fit.
// Attributes a mesh lacks read constant defaults (see kAttributeDefaults).
std::vector<MeshAttribute> meshAttributes(uint32_t vertexSize);

// The value an attribute reads when the mesh has none: texture coordinate
// (0, 0), tangent (1, 0, 0), colour opaque white, blend indices 0, weights
// (1, 0, 0), normal (0, 0, -1) (toward the viewer), wireframe corner 3
// (none of a triangle's, so no edge is near).
extern const std::array<std::array<float, 4>, kAttributeCount> kAttributeDefaults;

}  // namespace tavox
