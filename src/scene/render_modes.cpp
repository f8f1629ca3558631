/*
 * Holds the lookup tables that drawing a mesh depends on: from render mode and vertex size to a
 * program pair, from mode to the textures bound, and from vertex size to the attributes read from
 * the buffer. A mode's textures do not depend on the vertex size, while its programs do.
 * Attributes that a format leaves out take their value from the defaults at the end, which are
 * indexed by attribute location.
 */
#include "scene/render_modes.h"

namespace tavox {

const std::array<ListedRenderMode, 7>& listedRenderModes() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    static const std::array<ListedRenderMode, 7> modes{{
        {RenderMode::Wireframe, "Wireframe"},
        {RenderMode::AmbientOcclusion, "Ambiant Occlusion"},
        {RenderMode::Texture, "Texture"},
        {RenderMode::NormalMapping, "Normal mapping"},
        {RenderMode::TextureNormalMap, "Texture + Normal map"},
        {RenderMode::InkTextureNormalMap, "Ink shader + Texture + Normal map"},
        {RenderMode::ShadowedInkTextureNormalMap, "Shadowed + Ink shader + Texture + Normal map"},
    }};
    return modes;
}

std::optional<ProgramPair> programPairFor(RenderMode mode, uint32_t vertexSize) {
    using P = ProgramPair;
    // Only 64 selects the four-bone column: Texture gives TexturedLit for 64-byte vertices, but
    // TwoBoneTextured for 40 or 32.
    const bool v64 = vertexSize == 64;
    switch (mode) {
        case RenderMode::Wireframe:
        case RenderMode::AmbientOcclusion: return v64 ? P::VertexColourLit : P::TwoBoneFacing;
        case RenderMode::Texture: return v64 ? P::TexturedLit : P::TwoBoneTextured;
        case RenderMode::NormalMapping: return v64 ? P::NormalMapCut : P::TwoBoneFacing;
        case RenderMode::TextureNormalMap: return v64 ? P::TexturedNormalMap : P::TwoBoneTextured;
        case RenderMode::InkTextureNormalMap: return v64 ? P::InkNormalMap : P::TwoBoneTextured;
        case RenderMode::ShadowedInkTextureNormalMap: return v64 ? P::ShadowedInk : P::TwoBoneTextured;
        case RenderMode::NoPrograms: return std::nullopt;
    }
    // Reached only by a number cast to RenderMode that matches none of its values.
    return std::nullopt;
}

bool modeBindsColour(RenderMode mode) {
    return mode == RenderMode::Texture || mode == RenderMode::TextureNormalMap ||
           mode == RenderMode::InkTextureNormalMap || mode == RenderMode::ShadowedInkTextureNormalMap;
}

bool modeBindsNormal(RenderMode mode) {
    return mode == RenderMode::NormalMapping || mode == RenderMode::TextureNormalMap ||
           mode == RenderMode::InkTextureNormalMap || mode == RenderMode::ShadowedInkTextureNormalMap;
}

// This is true for NoPrograms as well, unlike the two tests above, which name their modes.
bool modeBindsShadow(RenderMode mode) { return mode != RenderMode::Wireframe; }

namespace {
using enum AttributeType;
}  // namespace

const std::vector<MeshAttribute>& declarationAttributes(VertexDeclaration declaration) {
    // The fields fill the 64 bytes without gaps, the last ending at 52 + 12. Only three weights
    // are stored; the skinning takes the fourth as 1 minus their sum. Blend indices stay integers
    // because the programs index the bone array with them, while the colour bytes are scaled to
    // 0..1.
    static const std::vector<MeshAttribute> v64{
        {kPositionAttribute, 3, Float, 0, false, false},
        {kNormalAttribute, 3, Float, 12, false, false},
        {kTexCoordAttribute, 2, Float, 24, false, false},
        {kTangentAttribute, 3, Float, 32, false, false},
        {kColourAttribute, 4, UnsignedByte, 44, true, false, true},
        {kBlendIndicesAttribute, 4, UnsignedByte, 48, false, true},
        {kBlendWeightsAttribute, 3, Float, 52, false, false},
    };
    // Has no texture coordinate, tangent or colour, so those inputs read their defaults. The
    // weights end at 28 + 12 = 40.
    static const std::vector<MeshAttribute> v40{
        {kPositionAttribute, 3, Float, 0, false, false},
        {kNormalAttribute, 3, Float, 12, false, false},
        {kBlendIndicesAttribute, 4, UnsignedByte, 24, false, true},
        {kBlendWeightsAttribute, 3, Float, 28, false, false},
    };
    // Position and normal lie at the same offsets in both mesh formats, so this list fits either
    // one's buffer.
    static const std::vector<MeshAttribute> d24{
        {kPositionAttribute, 3, Float, 0, false, false},
        {kNormalAttribute, 3, Float, 12, false, false},
    };
    static const std::vector<MeshAttribute> line{
        {kPositionAttribute, 3, Float, 0, false, false},
        {kColourAttribute, 4, UnsignedByte, 12, true, false, true},
    };
    static const std::vector<MeshAttribute> quad{
        {kPositionAttribute, 3, Float, 0, false, false},
        {kTexCoordAttribute, 2, Float, 12, false, false},
    };
    switch (declaration) {
        case VertexDeclaration::V64: return v64;
        case VertexDeclaration::V40: return v40;
        case VertexDeclaration::D24: return d24;
        case VertexDeclaration::Line: return line;
        case VertexDeclaration::Quad: return quad;
    }
    return d24;
}

// Returns a copy, since the lists for other sizes are put together on each call.
std::vector<MeshAttribute> meshAttributes(uint32_t vertexSize) {
    if (vertexSize == 64) return declarationAttributes(VertexDeclaration::V64);
    if (vertexSize == 40) return declarationAttributes(VertexDeclaration::V40);
    if (vertexSize == 32)
        return {{kPositionAttribute, 3, Float, 0, false, false},
                {kNormalAttribute, 3, Float, 12, false, false},
                {kTexCoordAttribute, 2, Float, 24, false, false}};
    // Other formats are opaque past their position: their bytes 12 to 24
    // are no normal, and their faces light by their own normals instead.
    std::vector<MeshAttribute> fitting;
    // The end of each field is tested, not its start: 28 bytes keep the position and the blend
    // indices (24 + 4), but not the weights, which would end at 40. Below 12 bytes nothing fits
    // and the list is empty.
    for (const MeshAttribute& a : declarationAttributes(VertexDeclaration::V40))
        if (a.location != kNormalAttribute && a.offset + attributeBytes(a) <= vertexSize) fitting.push_back(a);
    return fitting;
}

// The order must follow AttributeLocation. The weights (1, 0, 0) leave 0 for the fourth, so with
// indices 0 a mesh without blend data follows bone 0 alone. White leaves the products with the
// vertex colour unchanged.
const std::array<std::array<float, 4>, kAttributeCount> kAttributeDefaults{{
    {0, 0, 0, 1},   // position (never missing when anything is drawn)
    {0, 0, 0, 0},   // normal: none (the faces' own normals light the mesh)
    {0, 0, 0, 1},   // texture coordinate
    {1, 0, 0, 0},   // tangent
    {1, 1, 1, 1},   // colour
    {0, 0, 0, 0},   // blend indices
    {1, 0, 0, 0},   // blend weights
    {3, 0, 0, 0},   // wireframe corner: none of the three, so no edge is near
}};

}  // namespace tavox
