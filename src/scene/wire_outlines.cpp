/*
 * Skins and projects chosen mesh vertices on the CPU, then picks the edges whose two sides turn
 * different ways on the screen. placeWireVertices has to run first for the vertices that the edges
 * name, with the same clip vector, since addWireOutlines only reads the result. That vector is
 * indexed by mesh vertex number and never shrinks here, so vertices left out of a call keep their
 * earlier values.
 */
#include "scene/wire_outlines.h"

#include <algorithm>
#include <cstring>

#include "scene/render_modes.h"

namespace tavox {

namespace {

constexpr uint32_t kBoneSlots = 24;  // the wireframe programs' bone array

// The clockwise test on the screen in clip space: the determinant of the
// corners' (x, y, w) is negative.
bool facesViewer(const ClipXYW& p, const ClipXYW& q, const ClipXYW& r) {
    // No division by w takes place, so w at or below zero needs no special case. Corners (0, 0,
    // 1), (0, 1, 1), (1, 0, 1) run clockwise with y up and give 1 * (0 * 0 - 1 * 1) = -1.
    const double det = static_cast<double>(p.x) * (static_cast<double>(q.y) * r.w - static_cast<double>(q.w) * r.y) -
                       static_cast<double>(p.y) * (static_cast<double>(q.x) * r.w - static_cast<double>(q.w) * r.x) +
                       static_cast<double>(p.w) * (static_cast<double>(q.x) * r.y - static_cast<double>(q.y) * r.x);
    return det < 0;
}

// Row vector times matrix: the translation sits in row 3. Column 2, the depth, is skipped because
// the facing test has no use for it.
ClipXYW toClip(float x, float y, float z, const Matrix4& m) {
    return {x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0],
            x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1],
            x * m.m[0][3] + y * m.m[1][3] + z * m.m[2][3] + m.m[3][3]};
}

}  // namespace

void placeWireVertices(const EmgMesh& mesh, std::span<const uint32_t> vertices, int bones,
                       std::span<const uint16_t> slots, std::span<const Matrix4> palette,
                       const Matrix4& worldViewProj, std::vector<ClipXYW>& clip) {
    const size_t size = mesh.vertexSize;
    if (clip.size() < mesh.vertexCount) clip.resize(mesh.vertexCount);
    // A position takes 12 bytes. On this return the entries just added to clip are still zero, and
    // triangles made of them have determinant 0.
    if (size < 12 || mesh.vertices.size() < size * mesh.vertexCount) return;

    // Where the blend data lies in a vertex, if it has any.
    size_t indexAt = 0, weightAt = 0;
    bool hasIndices = false, hasWeights = false;
    for (const MeshAttribute& a : meshAttributes(mesh.vertexSize)) {
        if (a.location == kBlendIndicesAttribute) indexAt = a.offset, hasIndices = true;
        if (a.location == kBlendWeightsAttribute) weightAt = a.offset, hasWeights = true;
    }
    bones = bones == 4 ? 4 : 2;
    const auto bone = [&](uint8_t slot) -> const Matrix4* {
        // The order matters: slot must be known to lie inside slots before slots[slot] is compared
        // with the palette size.
        if (slot >= kBoneSlots || slot >= slots.size() || slots[slot] >= palette.size()) return nullptr;
        return &palette[slots[slot]];
    };

    for (uint32_t v : vertices) {
        if (v >= mesh.vertexCount) continue;
        const uint8_t* bytes = mesh.vertices.data() + v * size;
        float p[3];
        std::memcpy(p, bytes, 12);
        if (!palette.empty()) {
            uint8_t index[4] = {0, 0, 0, 0};
            float w[4] = {1, 0, 0, 0};
            if (hasIndices) std::memcpy(index, bytes + indexAt, 4);
            if (hasWeights) std::memcpy(w, bytes + weightAt, 12);
            // The last weight is derived so that the sum is 1: with two bones, 0.75 leaves 0.25,
            // whatever was read into w[1]. Without stored weights the first bone gets everything.
            if (bones == 4)
                w[3] = 1.0f - w[0] - w[1] - w[2];
            else
                w[1] = 1.0f - w[0];
            float s[3] = {0, 0, 0};
            for (int k = 0; k < bones; ++k) {
                const Matrix4* m = bone(index[k]);
                float q[3] = {p[0], p[1], p[2]};
                if (m)
                    for (int c = 0; c < 3; ++c)
                        q[c] = p[0] * m->m[0][c] + p[1] * m->m[1][c] + p[2] * m->m[2][c] + m->m[3][c];
                for (int c = 0; c < 3; ++c) s[c] += w[k] * q[c];
            }
            std::copy(s, s + 3, p);
        }
        clip[v] = toClip(p[0], p[1], p[2], worldViewProj);
    }
}

void addWireOutlines(std::span<const uint16_t> edges, std::span<const ClipXYW> clip, std::vector<uint16_t>& lines) {
    for (size_t k = 0; k + 3 < edges.size(); k += 4) {
        const uint16_t o0 = edges[k], a = edges[k + 1], b = edges[k + 2], o1 = edges[k + 3];
        if (std::max({o0, a, b, o1}) >= clip.size()) continue;
        const bool first = facesViewer(clip[a], clip[b], clip[o0]);
        // The neighbour runs along the shared edge the other way, hence b before a. An o1 equal to
        // a counts as a side that doesn't face the viewer, so such an edge is added just when the
        // first triangle does.
        const bool second = o1 != a && facesViewer(clip[b], clip[a], clip[o1]);
        if (first != second) lines.insert(lines.end(), {a, b});
    }
}

}  // namespace tavox
