/*
 * Tries two candidate centres for a set of points and keeps the one whose farthest point is
 * nearer. The helpers take the first point unchecked, so their list must not be empty;
 * boundingSphere sees to that after dropping non-finite points. appendVertexPositions gathers such
 * points from a mesh's raw vertex bytes.
 */
#include "scene/bounding_sphere.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/emg.h"

namespace tavox {

namespace {

// Worked in double so that the radius found reaches every point.
struct P {
    double x, y, z;
};
P operator-(P a, P b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
P operator+(P a, P b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
P operator*(P a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double norm(P a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

const P& farthestFrom(P from, const std::vector<P>& points) {
    const P* best = &points.front();
    double bestDistance = -1;
    for (const P& p : points)
        if (const double d = norm(p - from); d > bestDistance) {
            bestDistance = d;
            best = &p;
        }
    return *best;
}

double reach(P centre, const std::vector<P>& points) {
    double r = 0;
    for (const P& p : points) r = std::max(r, norm(p - centre));
    return r;
}

P ritterCentre(const std::vector<P>& points) {
    // The first point only serves to find a; b, the farthest from a, then gives a long starting
    // span.
    const P a = farthestFrom(points.front(), points);
    const P b = farthestFrom(a, points);
    P centre = (a + b) * 0.5;
    double radius = norm(b - a) * 0.5;
    for (const P& p : points) {
        const double d = norm(p - centre);
        if (d <= radius) continue;
        // Grow just enough to hold p, keeping the far side where it was.
        const double grown = (radius + d) * 0.5;
        // On a line, centre 0 and radius 1 with p at 3 give d = 3 and grown = 2; the centre moves
        // to 1 and the sphere spans -1 to 3. Since d exceeds a radius of at least 0, the division
        // is never by zero.
        centre = centre + (p - centre) * ((d - grown) / d);
        radius = grown;
    }
    // The grown radius is dropped, because the caller measures each centre with reach.
    return centre;
}

P boxCentre(const std::vector<P>& points) {
    P lo = points.front(), hi = points.front();
    for (const P& p : points) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    return (lo + hi) * 0.5;
}

}  // namespace

std::optional<BoundingSphere> boundingSphere(std::span<const Vec3> points) {
    std::vector<P> finite;
    finite.reserve(points.size());
    for (const Vec3& v : points)
        if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) finite.push_back({v.x, v.y, v.z});
    if (finite.empty()) return std::nullopt;

    P best = boxCentre(finite);
    const P ritter = ritterCentre(finite);
    if (reach(ritter, finite) < reach(best, finite)) best = ritter;
    BoundingSphere sphere;
    sphere.centre = {static_cast<float>(best.x), static_cast<float>(best.y), static_cast<float>(best.z)};
    // Measured again from the centre as stored and rounded up, so that the
    // sphere in floats still holds every point.
    const double r = reach({sphere.centre.x, sphere.centre.y, sphere.centre.z}, finite);
    // The cast may round down, so the next float up is taken. A single point therefore gets a tiny
    // radius rather than 0.
    sphere.radius = std::nextafter(static_cast<float>(r), INFINITY);
    return sphere;
}

void appendVertexPositions(const EmgMesh& mesh, std::vector<Vec3>& points) {
    const size_t size = mesh.vertexSize;
    // Too short for a position; this also keeps a size of 0 out of the division below.
    if (size < 12) return;
    // The declared count is capped by the data held: 100 bytes at 32 a vertex give at most 3.
    const size_t count = std::min<size_t>(mesh.vertexCount, mesh.vertices.size() / size);
    points.reserve(points.size() + count);
    for (size_t v = 0; v < count; ++v) {
        float xyz[3];
        // Copied, since a vertex may start at an address not aligned for a float.
        std::memcpy(xyz, mesh.vertices.data() + v * size, sizeof xyz);
        points.push_back({xyz[0], xyz[1], xyz[2]});
    }
}

}  // namespace tavox
