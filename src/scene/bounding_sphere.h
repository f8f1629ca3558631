#pragma once
// A sphere around a set of points, for framing what a 3D view shows: not
// always the smallest, but close (within a few per cent for the shapes
// models have) and always holding every point.

#include <optional>
#include <span>
#include <vector>

#include "anim/transform.h"

namespace tavox {

struct EmgMesh;

struct BoundingSphere {
    Vec3 centre{0, 0, 0};
    float radius = 0;
};

// The smaller of two enclosing spheres: Ritter's (grown from the span
// between two far-apart points) and the one about the centre of the
// bounding box, each with the radius that reaches its farthest point.
// Points with a non-finite coordinate are left out; none left: no sphere.
std::optional<BoundingSphere> boundingSphere(std::span<const Vec3> points);

// Appends the position of every vertex of the mesh (the first 12 bytes of
// each, as they are drawn).
void appendVertexPositions(const EmgMesh& mesh, std::vector<Vec3>& points);

}  // namespace tavox
