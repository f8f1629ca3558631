#pragma once
// What the wireframe mode draws, worked out once per mesh. Every triangle
// that faces the viewer draws its three edges as one-pixel lines; the ones
// that face away draw none. The triangles that face the viewer draw the
// half of each edge's line that lies on their side (see
// wireframeProgramTexts), so an edge between two of them gets its whole
// line from the two; an edge with such a triangle on one side only (an
// outline) is drawn as a line (see wire_outlines.h).

#include <cstdint>
#include <vector>

namespace tavox {

// The edges of one submesh's triangles as the renderer draws them (a list,
// or a strip whose odd triangles are turned to keep their winding), as
// lines with adjacency: four indices (o0, a, b, o1) per line from a to b,
// for the triangles (a, b, o0) and (b, a, o1), both in their drawn
// winding. Edges are the same when their ends are the same vertices, in
// either order. An edge of one triangle gets o1 = a (a triangle without
// area, which never faces the viewer); two triangles that run along the
// edge the same way, or a third one, get lines of their own. A triangle
// with a repeated index has no area and no edges. Edges come in the order
// of their first triangle.
std::vector<uint16_t> wireEdges(const std::vector<uint16_t>& indices, bool strip);

// The triangles with their corners numbered 0, 1 and 2, for the programs
// to tell how far a pixel lies from each edge: a vertex is copied once for
// each number its triangles need (at most three copies).
struct WireTriangles {
    std::vector<uint32_t> source;  // for each copy, the mesh vertex it copies
    std::vector<uint8_t> corner;   // for each copy, its number
    std::vector<uint32_t> indices;  // three copies a triangle, in the drawn winding
};

// Adds one submesh's triangles, as drawn (see wireEdges), to `into`; those
// with a repeated index are left out. Copies made for earlier submeshes
// are used again.
void addWireTriangles(const std::vector<uint16_t>& indices, bool strip, WireTriangles& into);

}  // namespace tavox
