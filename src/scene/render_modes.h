#pragma once
// Render modes, the program pair each mode draws with, and the vertex
// attributes of the mesh formats as the programs read them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavox {

// The render modes, numbered as the model view's list offers them (its
// first entry is mode 0); the mesh view's "W/F", "Shd" and "Tex" set the
// first three. A view starts in AmbientOcclusion.
enum class RenderMode : int {
    Wireframe = 0,                    // "Wireframe"
    AmbientOcclusion = 1,             // "Ambiant Occlusion"
    Texture = 2,                      // "Texture"
    NormalMapping = 3,                // "Normal mapping"
    TextureNormalMap = 4,             // "Texture + Normal map"
    InkTextureNormalMap = 5,          // "Ink shader + Texture + Normal map"
    ShadowedInkTextureNormalMap = 6,  // "Shadowed + Ink shader + Texture + Normal map"
    NoPrograms = 7,                   // not offered: binds no programs, whatever is bound draws
};

// The modes the model view's list offers, in its order, with their names there.
struct ListedRenderMode {
    RenderMode mode;
    const char* name;
};
const std::array<ListedRenderMode, 7>& listedRenderModes();

// The program pairs (a vertex and a pixel program each), numbered as the
// mode table numbers them. The first six read 64-byte vertices and skin
// with four bones; the last two read 40-byte vertices and skin with two.
enum class ProgramPair : int {
    TexturedLit = 0,        // 4-bone textured; the texture lit
    VertexColourLit = 1,    // 4-bone untextured; the vertex colour lit
    NormalMapCut = 2,       // tangent space, 24 bones; normal map with 1 % texture, cut at 0.3
    TexturedNormalMap = 3,  // tangent space, 48 bones; textured normal map
    InkNormalMap = 4,       // tangent space, 24 bones; textured normal map with an ink cut at 0.45
    ShadowedInk = 5,        // tangent space with shadow coordinates; the ink pair, shadowed
    TwoBoneTextured = 6,    // 2-bone textured; the texture times the facing
    TwoBoneFacing = 7,      // 2-bone untextured; the facing alone
};
inline constexpr size_t kProgramPairCount = 8;

// The program pair for a mode and a vertex size: by the 64-byte column for
// 64-byte vertices, by the 40-byte column for every other size; none in
// NoPrograms (and for values outside the modes).
std::optional<ProgramPair> programPairFor(RenderMode mode, uint32_t vertexSize);

// Which textures a mode binds per submesh.
bool modeBindsColour(RenderMode mode);  // Texture and the three "Texture + Normal map" modes
bool modeBindsNormal(RenderMode mode);  // NormalMapping and the three "Texture + Normal map" modes
bool modeBindsShadow(RenderMode mode);  // every mode but Wireframe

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

// What an attribute's components are in the vertex buffer.
enum class AttributeType { Float, UnsignedByte };

// How one attribute is read from a vertex buffer.
struct MeshAttribute {
    unsigned location;
    int components;      // 1..4
    AttributeType type;
    size_t offset;       // bytes into the vertex
    bool normalized;     // bytes scaled to 0..1
    bool integer;        // handed to the program as integers
    bool bgra = false;   // four bytes of a packed colour, read blue, green, red, alpha
};

// The bytes an attribute takes in a vertex.
constexpr size_t attributeBytes(const MeshAttribute& a) {
    return static_cast<size_t>(a.components) * (a.type == AttributeType::Float ? 4u : 1u);
}

// The declarations the programs are written for: the two mesh formats,
// the first 24 bytes of both (the depth program), a line vertex (position
// and packed colour, 16 bytes) and a textured quad's vertex (position and
// texture coordinate, 20 bytes).
enum class VertexDeclaration { V64, V40, D24, Line, Quad };
const std::vector<MeshAttribute>& declarationAttributes(VertexDeclaration declaration);

// The attributes a mesh of this vertex size supplies, never reaching past
// the vertex: 64 bytes the V64 declaration, 40 bytes V40, 32 bytes position,
// normal and texture coordinate; other sizes the V40 fields that fit but
// the normal (their bytes after the position are not one).
// Attributes a mesh lacks read constant defaults (see kAttributeDefaults).
std::vector<MeshAttribute> meshAttributes(uint32_t vertexSize);

// The value an attribute reads when the mesh has none: texture coordinate
// (0, 0), tangent (1, 0, 0), colour opaque white, blend indices 0, weights
// (1, 0, 0), normal (0, 0, 0) (none: the programs light the faces by their
// own normals), wireframe corner 3 (none of a triangle's, so no edge is
// near).
extern const std::array<std::array<float, 4>, kAttributeCount> kAttributeDefaults;

}  // namespace tavox
