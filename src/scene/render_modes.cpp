#include "scene/render_modes.h"

namespace tavox {

namespace {
constexpr unsigned kFloat = 0x1406;
constexpr unsigned kUnsignedByte = 0x1401;
constexpr int kBgra = 0x80E1;
}  // namespace

const std::array<std::string, 7>& renderModeNames() {
    static const std::array<std::string, 7> names{"Wireframe",
                                                  "Ambiant Occlusion",
                                                  "Texture",
                                                  "Normal mapping",
                                                  "Texture + Normal map",
                                                  "Ink shader + Texture + Normal map",
                                                  "Shadowed + Ink shader + Texture + Normal map"};
    return names;
}

int programPairFor(int mode, uint32_t vertexSize) {
    //                              mode: 0  1  2  3  4  5  6
    static constexpr int kV64Pairs[7] = {1, 1, 0, 2, 3, 4, 5};
    static constexpr int kV40Pairs[7] = {7, 7, 6, 7, 6, 6, 6};
    if (mode < 0 || mode > 6) return -1;
    return vertexSize == 64 ? kV64Pairs[mode] : kV40Pairs[mode];
}

bool modeBindsColour(int mode) { return mode == 2 || mode == 4 || mode == 5 || mode == 6; }
bool modeBindsNormal(int mode) { return mode == 3 || mode == 4 || mode == 5 || mode == 6; }
bool modeBindsShadow(int mode) { return mode != 0; }

const std::vector<MeshAttribute>& declarationAttributes(VertexDeclaration declaration) {
    static const std::vector<MeshAttribute> v64{
        {kPositionAttribute, 3, kFloat, 0, false, false},
        {kNormalAttribute, 3, kFloat, 12, false, false},
        {kTexCoordAttribute, 2, kFloat, 24, false, false},
        {kTangentAttribute, 3, kFloat, 32, false, false},
        {kColourAttribute, kBgra, kUnsignedByte, 44, true, false},
        {kBlendIndicesAttribute, 4, kUnsignedByte, 48, false, true},
        {kBlendWeightsAttribute, 3, kFloat, 52, false, false},
    };
    static const std::vector<MeshAttribute> v40{
        {kPositionAttribute, 3, kFloat, 0, false, false},
        {kNormalAttribute, 3, kFloat, 12, false, false},
        {kBlendIndicesAttribute, 4, kUnsignedByte, 24, false, true},
        {kBlendWeightsAttribute, 3, kFloat, 28, false, false},
    };
    static const std::vector<MeshAttribute> d24{
        {kPositionAttribute, 3, kFloat, 0, false, false},
        {kNormalAttribute, 3, kFloat, 12, false, false},
    };
    static const std::vector<MeshAttribute> line{
        {kPositionAttribute, 3, kFloat, 0, false, false},
        {kColourAttribute, kBgra, kUnsignedByte, 12, true, false},
    };
    static const std::vector<MeshAttribute> quad{
        {kPositionAttribute, 3, kFloat, 0, false, false},
        {kTexCoordAttribute, 2, kFloat, 12, false, false},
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

std::vector<MeshAttribute> meshAttributes(uint32_t vertexSize) {
    if (vertexSize == 64) return declarationAttributes(VertexDeclaration::V64);
    if (vertexSize == 40) return declarationAttributes(VertexDeclaration::V40);
    if (vertexSize == 32)
        return {{kPositionAttribute, 3, kFloat, 0, false, false},
                {kNormalAttribute, 3, kFloat, 12, false, false},
                {kTexCoordAttribute, 2, kFloat, 24, false, false}};
    std::vector<MeshAttribute> fitting;
    for (const MeshAttribute& a : declarationAttributes(VertexDeclaration::V40)) {
        const size_t bytes = a.type == kFloat ? 4u * static_cast<size_t>(a.components) : 4u;
        if (a.offset + bytes <= vertexSize) fitting.push_back(a);
    }
    return fitting;
}

const std::array<std::array<float, 4>, kAttributeCount> kAttributeDefaults{{
    {0, 0, 0, 1},   // position (never missing when anything is drawn)
    {0, 0, -1, 0},  // normal
    {0, 0, 0, 1},   // texture coordinate
    {1, 0, 0, 0},   // tangent
    {1, 1, 1, 1},   // colour
    {0, 0, 0, 0},   // blend indices
    {1, 0, 0, 0},   // blend weights
    {3, 0, 0, 0},   // wireframe corner: none of the three, so no edge is near
}};

}  // namespace tavox
