#include "scene/wire_edges.h"

#include <algorithm>
#include <array>

namespace tavox {

namespace {

// One side of an edge: the edge from `from` to `to` of a triangle whose
// third corner is `across`.
struct Side {
    uint32_t key;  // the smaller end, then the larger, packed in 32 bits
    uint32_t order;  // the triangle's number and the edge's, for a stable order
    uint16_t from, to, across;
};

// The triangles of a submesh as the renderer draws them.
template <class Visit>
void forEachDrawnTriangle(const std::vector<uint16_t>& indices, bool strip, Visit visit) {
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

std::vector<uint16_t> wireEdges(const std::vector<uint16_t>& indices, bool strip) {
    std::vector<Side> sides;
    sides.reserve(indices.size() * (strip ? 3 : 1));
    uint32_t order = 0;
    forEachDrawnTriangle(indices, strip, [&](uint16_t a, uint16_t b, uint16_t c) {
        if (a == b || b == c || a == c) return;
        const uint16_t corner[3] = {a, b, c};
        for (int e = 0; e < 3; ++e) {
            const uint16_t from = corner[e], to = corner[(e + 1) % 3], across = corner[(e + 2) % 3];
            const uint32_t key = uint32_t{std::min(from, to)} << 16 | std::max(from, to);
            sides.push_back({key, order++, from, to, across});
        }
    });
    std::sort(sides.begin(), sides.end(),
              [](const Side& x, const Side& y) { return x.key < y.key || (x.key == y.key && x.order < y.order); });

    // Lines by the order of their first side, so that they come out in the
    // order of the triangles.
    struct Line {
        uint32_t order;
        uint16_t o0, a, b, o1;
    };
    std::vector<Line> lines;
    lines.reserve(sides.size() / 2 + 1);
    for (size_t i = 0; i < sides.size();) {
        size_t end = i + 1;
        while (end < sides.size() && sides[end].key == sides[i].key) ++end;
        const Side& first = sides[i];
        if (end - i == 2 && sides[i + 1].from == first.to) {
            // The usual edge: two triangles that run along it in turn.
            lines.push_back({first.order, first.across, first.from, first.to, sides[i + 1].across});
        } else {
            for (size_t k = i; k < end; ++k)
                lines.push_back({sides[k].order, sides[k].across, sides[k].from, sides[k].to, sides[k].from});
        }
        i = end;
    }
    std::sort(lines.begin(), lines.end(), [](const Line& x, const Line& y) { return x.order < y.order; });

    std::vector<uint16_t> out;
    out.reserve(lines.size() * 4);
    for (const Line& l : lines) out.insert(out.end(), {l.o0, l.a, l.b, l.o1});
    return out;
}

void addWireTriangles(const std::vector<uint16_t>& indices, bool strip, WireTriangles& into) {
    // The copies of each vertex so far, by number; none yet is kNone.
    constexpr uint32_t kNone = 0xFFFFFFFFu;
    uint32_t vertices = 0;
    for (uint16_t i : indices) vertices = std::max(vertices, uint32_t{i} + 1);
    for (uint32_t v : into.source) vertices = std::max(vertices, v + 1);
    std::vector<std::array<uint32_t, 3>> copies(vertices, {kNone, kNone, kNone});
    for (uint32_t c = 0; c < into.source.size(); ++c) copies[into.source[c]][into.corner[c]] = c;
    into.indices.reserve(into.indices.size() + indices.size() * (strip ? 3 : 1));
    forEachDrawnTriangle(indices, strip, [&](uint16_t a, uint16_t b, uint16_t c) {
        if (a == b || b == c || a == c) return;
        const uint16_t v[3] = {a, b, c};
        std::array<uint32_t, 3>* has[3] = {&copies[a], &copies[b], &copies[c]};
        // The numbering of the corners that uses the most copies there are.
        static constexpr uint8_t kOrders[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
        int best = 0, bestFound = -1;
        for (int o = 0; o < 6; ++o) {
            int found = 0;
            for (int k = 0; k < 3; ++k) found += (*has[k])[kOrders[o][k]] != kNone;
            if (found > bestFound) best = o, bestFound = found;
        }
        for (int k = 0; k < 3; ++k) {
            uint32_t& copy = (*has[k])[kOrders[best][k]];
            if (copy == kNone) {
                copy = static_cast<uint32_t>(into.source.size());
                into.source.push_back(v[k]);
                into.corner.push_back(kOrders[best][k]);
            }
            into.indices.push_back(copy);
        }
    });
}

}  // namespace tavox
