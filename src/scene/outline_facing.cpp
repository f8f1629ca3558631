/*
 * Computes, for each vertex, how squarely a triangle there can be seen and still have an outline
 * edge. Vertices are first joined by position, then the drawn triangles become faces with unit
 * normals, and their directed edges go into one sorted list. Each face looks up the reverse of its
 * own edges in that list to find its neighbours and the bend to them. The sine of the bend plus
 * the margin is then raised into both end vertices, so the result is indexed by vertex number, not
 * by joint.
 */
#include "scene/outline_facing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "scene/render_modes.h"

namespace tavox {

namespace {

struct Face {
    std::array<uint32_t, 3> corner;  // vertex numbers
    std::array<uint32_t, 3> joint;   // the same, joined by position
    std::array<float, 3> normal;     // unit; zero for a degenerate face
    uint32_t submesh;
};

// One side of a face in its winding direction. Ordering by key and then by face keeps all faces on
// the same directed edge together.
struct HalfEdge {
    uint64_t key;  // joint from, joint to
    uint32_t face;
    bool operator<(const HalfEdge& o) const { return key < o.key || (key == o.key && face < o.face); }
};

// The start joint fills the high 32 bits, so the edge 1 to 2 and its reverse 2 to 1 have different
// keys.
uint64_t keyOf(uint32_t from, uint32_t to) { return uint64_t{from} << 32 | to; }

// The triangles of a submesh as the renderer draws them: a list, or a
// strip whose odd triangles are turned to keep their winding.
template <class Visit>
void forEachTriangle(const std::vector<uint16_t>& indices, bool strip, Visit visit) {
    // The loops test k + 2 < n because n - 2 would wrap around for fewer than two indices. Indices
    // 0 1 2 3 as a strip give (0, 1, 2) and (2, 1, 3); in a list, a remainder of one or two is
    // dropped.
    const size_t n = indices.size();
    if (strip) {
        for (size_t k = 0; k + 2 < n; ++k) {
            if (k % 2 == 0)
                visit(indices[k], indices[k + 1], indices[k + 2]);
            else
                visit(indices[k + 1], indices[k], indices[k + 2]);
        }
    } else {
        for (size_t k = 0; k + 2 < n; k += 3) visit(indices[k], indices[k + 1], indices[k + 2]);
    }
}

}  // namespace

std::vector<float> outlineFacings(const EmgMesh& mesh) {
    const uint32_t count = mesh.vertexCount;
    const size_t size = mesh.vertexSize;
    std::vector<float> facing(count, 0.0f);
    // The position is read as the first 12 bytes, so a shorter vertex or a truncated buffer yields
    // all zeros before anything is read.
    if (size < 12 || mesh.vertices.size() < size * count) return facing;

    // Vertices at the same position share a joint.
    std::vector<std::pair<std::array<uint8_t, 12>, uint32_t>> byPosition(count);
    for (uint32_t v = 0; v < count; ++v) {
        std::memcpy(byPosition[v].first.data(), mesh.vertices.data() + v * size, 12);
        byPosition[v].second = v;
    }
    // Positions are ordered as bytes, which stays a valid order even for NaN coordinates; only
    // bit-identical positions join.
    std::sort(byPosition.begin(), byPosition.end());
    std::vector<uint32_t> joint(count);
    // A joint is numbered by the first sorted place of its run: if vertices 4 and 7 share a
    // position at places 2 and 3, both get joint 2.
    for (uint32_t i = 0; i < count; ++i)
        joint[byPosition[i].second] =
            i > 0 && byPosition[i].first == byPosition[i - 1].first ? joint[byPosition[i - 1].second] : i;

    // Copied out because a vertex size need not keep the floats aligned.
    const auto position = [&](uint32_t v) {
        std::array<float, 3> p;
        std::memcpy(p.data(), mesh.vertices.data() + v * size, 12);
        return p;
    };
    // The bytes skinning reads, as the renderer's vertex arrays read them.
    size_t blendFrom = size, blendTo = 0;
    for (const MeshAttribute& a : meshAttributes(mesh.vertexSize))
        if (a.location == kBlendIndicesAttribute || a.location == kBlendWeightsAttribute) {
            blendFrom = std::min(blendFrom, a.offset);
            blendTo = std::max(blendTo, a.offset + (a.type == 0x1406 ? 4u * static_cast<size_t>(a.components) : 4u));
        }
    // Without blend attributes the range is empty and all vertices count as moving alike.
    const auto sameBlend = [&](uint32_t a, uint32_t b) {
        return blendFrom >= blendTo || std::memcmp(mesh.vertices.data() + a * size + blendFrom,
                                                   mesh.vertices.data() + b * size + blendFrom, blendTo - blendFrom) == 0;
    };

    std::vector<Face> faces;
    for (uint32_t s = 0; s < mesh.submeshCount(); ++s) {
        const auto& indices = mesh.submeshes[s].indices;
        // A submesh with an index past the vertices is not drawn.
        if (std::any_of(indices.begin(), indices.end(), [&](uint16_t i) { return i >= count; })) continue;
        forEachTriangle(indices, mesh.strips, [&](uint16_t a, uint16_t b, uint16_t c) {
            // A repeated index, as strips use to link their pieces, makes no face and so leaves no
            // edges that a real face could take for a neighbour.
            if (a == b || b == c || a == c) return;
            Face f{{a, b, c}, {joint[a], joint[b], joint[c]}, {0, 0, 0}, s};
            const auto p0 = position(a), p1 = position(b), p2 = position(c);
            const float u[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
            const float w[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
            const float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // A zero, infinite or NaN length leaves the normal at zero, which marks the face as
            // degenerate.
            if (length > 0 && std::isfinite(length)) f.normal = {n[0] / length, n[1] / length, n[2] / length};
            faces.push_back(f);
        });
    }

    std::vector<HalfEdge> edges;
    edges.reserve(faces.size() * 3);
    for (uint32_t f = 0; f < faces.size(); ++f)
        for (int e = 0; e < 3; ++e) edges.push_back({keyOf(faces[f].joint[e], faces[f].joint[(e + 1) % 3]), f});
    std::sort(edges.begin(), edges.end());

    const float margin = kOutlineMarginDegrees * 0.017453292f;
    constexpr float kRightAngle = 1.5707964f;
    // The bend across the edge of face f from corner e to the next, to the
    // faces on its other side.
    const auto bendAt = [&](uint32_t f, int e) {
        const Face& face = faces[f];
        // Two faces wound the same way run along their shared edge in opposite directions, so the
        // neighbour is found under the reversed key.
        const uint64_t reverse = keyOf(face.joint[(e + 1) % 3], face.joint[e]);
        // Face 0 is the lowest number, so the search lands on the first entry of the key.
        auto it = std::lower_bound(edges.begin(), edges.end(), HalfEdge{reverse, 0});
        if (it == edges.end() || it->key != reverse) return kRightAngle;  // an open edge
        float bend = 0;
        // More than two faces can meet at an edge; the largest bend counts.
        for (; it != edges.end() && it->key == reverse; ++it) {
            const Face& other = faces[it->face];
            // A degenerate neighbour has a zero normal, so the product is 0 and the bend comes out
            // as 90 degrees.
            const float dot = face.normal[0] * other.normal[0] + face.normal[1] * other.normal[1] +
                              face.normal[2] * other.normal[2];
            // The angle in the mesh's rest shape holds only if all six corners move together,
            // hence the comparison of each with one corner.
            bool rigid = other.submesh == face.submesh;
            for (uint32_t v : other.corner) rigid = rigid && sameBlend(v, face.corner[0]);
            for (uint32_t v : face.corner) rigid = rigid && sameBlend(v, face.corner[0]);
            // Rounding can push the product of unit normals just past 1, where acos gives NaN.
            bend = std::max(bend, rigid ? std::acos(std::clamp(dot, -1.0f, 1.0f)) : kRightAngle);
        }
        return bend;
    };
    for (uint32_t f = 0; f < faces.size(); ++f) {
        const Face& face = faces[f];
        const bool degenerate = face.normal[0] == 0 && face.normal[1] == 0 && face.normal[2] == 0;
        for (int e = 0; e < 3; ++e) {
            const float bend = degenerate ? kRightAngle : bendAt(f, e);
            // The sine falls again beyond 90 degrees, so the value stops at 1. A flat edge gives
            // sin(5 degrees), about 0.09, and a bend of 30 degrees gives sin(35 degrees), about
            // 0.57.
            const float value = bend + margin >= kRightAngle ? 1.0f : std::sin(bend + margin);
            for (uint32_t v : {face.corner[e], face.corner[(e + 1) % 3]}) facing[v] = std::max(facing[v], value);
        }
    }
    return facing;
}

}  // namespace tavox
