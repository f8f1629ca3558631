// Parts rebuilt from glTF meshes: matching, the unchanged check, welding,
// skinning, splitting, index order and strips.

#include "gltf/rebuild.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

#include "gltf/document.h"
#include "model/emg_rebuilt.h"
#include "model/strips.h"

namespace tavox::gltf {

namespace {

// What a trip through Blender leaves of the values (it keeps positions and
// texture coordinates as floats, normals in a 16-bit form, weights
// renormalised).
constexpr double kPositionTolerance = 1e-4;  // times the part's size, at least 1
constexpr double kNormalTolerance = 5e-3;
constexpr double kTexCoordTolerance = 1e-4;
constexpr double kWeightTolerance = 2e-3;

// The post-transform cache of the hardware the game runs on: first in,
// first out, 16 vertices.
constexpr unsigned kVertexCacheSize = 16;

// One vertex in the game's space, every attribute a format can hold.
struct Vertex {
    float position[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};
    float texCoord[2] = {0, 0};
    float tangent[3] = {0, 0, 0};
    uint32_t colour = 0xFFFFFFFFu;
    uint16_t bones[4] = {0, 0, 0, 0};  // skeleton bones, strongest first
    float weights[4] = {0, 0, 0, 0};   // 0 for unused slots
};

float floatAt(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

void normalise(float v[3]) {
    const float l2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (l2 > 1e-30f && std::isfinite(l2)) {
        const float r = 1.0f / std::sqrt(l2);
        for (int k = 0; k < 3; ++k) v[k] *= r;
        return;
    }
    // Lengths a float's square does not hold.
    const double l = std::sqrt(double{v[0]} * v[0] + double{v[1]} * v[1] + double{v[2]} * v[2]);
    if (!(l > 0) || !std::isfinite(l)) return;
    for (int k = 0; k < 3; ++k) v[k] = static_cast<float>(v[k] / l);
}

// --- The part as it is -------------------------------------------------------

using Triangle = std::array<uint32_t, 3>;

// The faces of a submesh in the game's winding, without degenerate ones and
// those naming vertices the mesh lacks (as the export writes them).
template <typename Face>
void forEachFace(const EmgMesh& mesh, const EmgSubmesh& submesh, Face face) {
    const auto add = [&](uint32_t a, uint32_t b, uint32_t c) {
        if (a == b || b == c || a == c || a >= mesh.vertexCount || b >= mesh.vertexCount || c >= mesh.vertexCount) return;
        face(a, b, c);
    };
    const std::vector<uint16_t>& idx = submesh.indices;
    if (mesh.strips)
        forEachStripFace(idx, add);
    else
        for (size_t i = 0; i + 2 < idx.size(); i += 3) add(idx[i], idx[i + 1], idx[i + 2]);
}

std::vector<std::array<uint32_t, 3>> facesOf(const EmgMesh& mesh, const EmgSubmesh& submesh) {
    std::vector<std::array<uint32_t, 3>> out;
    forEachFace(mesh, submesh, [&](uint32_t a, uint32_t b, uint32_t c) { out.push_back({a, b, c}); });
    return out;
}

// Influences strongest first, the lower bone first between equals (so
// that the same influences read from two places lie in the same slots).
void sortInfluences(Vertex& v, int used) {
    for (int i = 1; i < used; ++i)
        for (int j = i; j > 0; --j) {
            const bool before =
                v.weights[j] != v.weights[j - 1] ? v.weights[j] > v.weights[j - 1] : v.bones[j] < v.bones[j - 1];
            if (!before) break;
            std::swap(v.weights[j], v.weights[j - 1]);
            std::swap(v.bones[j], v.bones[j - 1]);
        }
}

// A vertex of the part as stored, its influences as skeleton bones merged
// and normalised as the export writes them.
Vertex storedVertex(const EmgMesh& mesh, const EmgVertexLayout& l, uint32_t index, const std::vector<uint16_t>& table) {
    Vertex v;
    const uint8_t* p = mesh.vertices.data() + size_t{index} * mesh.vertexSize;
    for (int k = 0; k < 3; ++k) v.position[k] = floatAt(p + 4 * k);
    if (l.normal >= 0) {
        for (int k = 0; k < 3; ++k) v.normal[k] = floatAt(p + l.normal + 4 * k);
        normalise(v.normal);
    }
    if (l.texCoord >= 0)
        for (int k = 0; k < 2; ++k) v.texCoord[k] = floatAt(p + l.texCoord + 4 * k);
    if (l.blendIndices >= 0 && l.blendWeights >= 0) {
        float w[4];
        for (int k = 0; k < 3; ++k) w[k] = floatAt(p + l.blendWeights + 4 * k);
        w[3] = 1.0f - w[0] - w[1] - w[2];
        int used = 0;
        double sum = 0;
        for (int k = 0; k < 4; ++k) {
            if (!(w[k] > 0) || !std::isfinite(w[k])) continue;
            const uint8_t slot = p[l.blendIndices + k];
            const uint16_t bone = slot < table.size() ? table[slot] : 0;
            int same = 0;
            while (same < used && v.bones[same] != bone) ++same;
            if (same == used) {
                v.bones[used] = bone;
                v.weights[used++] = 0;
            }
            v.weights[same] += w[k];
            sum += w[k];
        }
        for (int k = 0; k < used; ++k) v.weights[k] = static_cast<float>(v.weights[k] / sum);
        sortInfluences(v, used);
    }
    return v;
}

// --- The glTF mesh in the game's space -----------------------------------------

// A part's glTF mesh in the game's space: the vertices its primitives'
// faces use, and each primitive's faces (game winding, numbers in
// `vertices`).
struct Converted {
    std::vector<Vertex> vertices;
    std::vector<std::vector<std::array<uint32_t, 3>>> faces;
    bool hasNormals = true;  // every primitive has its own
    std::vector<uint32_t> local;  // room for convert: each glTF vertex's place among those kept
};

struct Refusal {
    std::string why;
};

// Bone numbers by name (the first bone of a name).
std::map<std::string, uint16_t> bonesByName(const ModelSkeleton* skeleton) {
    std::map<std::string, uint16_t> byName;
    if (!skeleton) return byName;
    for (const auto& [index, name] : skeleton->names)
        if (skeleton->bones.count(index)) byName.emplace(name, index);
    return byName;
}

// Each joint of the mesh's skin as a bone of the skeleton (-1: the skeleton
// has no bone of its name).
std::vector<int32_t> bonesOfJoints(const InMesh& mesh, const ModelSkeleton* skeleton) {
    const std::map<std::string, uint16_t> bones = bonesByName(skeleton);
    std::vector<int32_t> out(mesh.jointNames.size(), -1);
    for (size_t j = 0; j < mesh.jointNames.size(); ++j)
        if (const auto bone = bones.find(mesh.jointNames[j]); bone != bones.end()) out[j] = bone->second;
    return out;
}

void addCross(const float* a, const float* b, const float* d, float* sum) {
    const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double e2[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    const double x[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    for (int k = 0; k < 3; ++k) sum[k] += static_cast<float>(x[k]);
}

// What the part's vertex format holds.
struct Kept {
    bool normals, texCoords, tangents, colours, skin;
};

// Adds the primitive's faces and the vertices they use (in the order of
// their numbers) to `c`, in the game's space; what the format does not hold
// is left zero. `fallbackBone` takes a vertex without influences.
void convert(const InPrimitive& p, const InMesh& mesh, const std::vector<int32_t>& boneOfJoint, bool readInfluences,
             uint16_t fallbackBone, const Kept& kept, const std::string& partName, Converted& c) {
    const bool wantTangents = kept.tangents;
    const InVertices& in = *p.vertices;
    const size_t n = in.count();
    // Faces, glTF winding first (normals and tangents are computed there),
    // and the vertices they use.
    constexpr uint32_t kUnused = 0xFFFFFFFFu;
    std::vector<uint32_t>& local = c.local;
    if (local.size() < n) local.resize(n, kUnused);
    std::vector<std::array<uint32_t, 3>> faces;
    faces.reserve(p.triangles.size() / 3);
    for (size_t t = 0; t + 2 < p.triangles.size(); t += 3) {
        const uint32_t a = p.triangles[t], b = p.triangles[t + 1], d = p.triangles[t + 2];
        if (a == b || b == d || a == d) continue;
        faces.push_back({a, b, d});
        local[a] = local[b] = local[d] = 0;
    }
    std::vector<uint32_t> used;  // the glTF's number of each vertex kept
    for (size_t i = 0; i < n; ++i)
        if (local[i] != kUnused) {
            local[i] = static_cast<uint32_t>(used.size());
            used.push_back(static_cast<uint32_t>(i));
        }
    const size_t m = used.size();
    const size_t base = c.vertices.size();
    c.vertices.reserve(base + m);
    const bool hasNormals = !in.normals.empty();
    c.hasNormals = c.hasNormals && hasNormals;
    std::vector<float> madeNormals;  // by kept vertex
    if (!hasNormals) {
        madeNormals.assign(3 * m, 0.0f);
        for (const auto& f : faces) {
            const float* a = &in.positions[3 * size_t{f[0]}];
            const float* b = &in.positions[3 * size_t{f[1]}];
            const float* d = &in.positions[3 * size_t{f[2]}];
            for (uint32_t v : f) addCross(a, b, d, &madeNormals[3 * size_t{local[v]}]);
        }
    }
    std::vector<float> madeTangents;  // by kept vertex
    if (wantTangents && in.tangents.empty()) {
        // Per triangle from the texture coordinates, summed at the vertices.
        madeTangents.assign(3 * m, 0.0f);
        if (!in.texCoords.empty())
            for (const auto& f : faces) {
                const float* a = &in.positions[3 * size_t{f[0]}];
                const float* b = &in.positions[3 * size_t{f[1]}];
                const float* d = &in.positions[3 * size_t{f[2]}];
                const float* ua = &in.texCoords[2 * size_t{f[0]}];
                const float* ub = &in.texCoords[2 * size_t{f[1]}];
                const float* ud = &in.texCoords[2 * size_t{f[2]}];
                const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
                const double e2[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
                const double s1 = ub[0] - ua[0], t1 = ub[1] - ua[1], s2 = ud[0] - ua[0], t2 = ud[1] - ua[1];
                const double det = s1 * t2 - s2 * t1;
                if (!(std::fabs(det) > 1e-20)) continue;
                const double r = 1.0 / det;
                for (uint32_t v : f)
                    for (int k = 0; k < 3; ++k)
                        madeTangents[3 * size_t{local[v]} + size_t(k)] += static_cast<float>((e1[k] * t2 - e2[k] * t1) * r);
            }
    }
    for (size_t li = 0; li < m; ++li) {
        const size_t i = used[li];
        Vertex v;
        v.position[0] = in.positions[3 * i];
        v.position[1] = in.positions[3 * i + 1];
        v.position[2] = -in.positions[3 * i + 2] + 0.0f;
        for (float x : v.position)
            if (!std::isfinite(x))
                throw Refusal{"Vertex " + std::to_string(i) + " of part \"" + partName + "\" (material \"" +
                              p.material + "\") has a position that is not a number"};
        const float* normal = hasNormals ? &in.normals[3 * i] : &madeNormals[3 * li];
        for (int k = 0; k < 3; ++k) v.normal[k] = normal[k];
        normalise(v.normal);
        if (!(v.normal[0] != 0 || v.normal[1] != 0 || v.normal[2] != 0)) v.normal[1] = 1;
        v.normal[2] = -v.normal[2] + 0.0f;
        if (!in.texCoords.empty()) {
            v.texCoord[0] = in.texCoords[2 * i];
            v.texCoord[1] = in.texCoords[2 * i + 1];
        }
        if (wantTangents) {
            float t[3];
            for (int k = 0; k < 3; ++k) t[k] = in.tangents.empty() ? madeTangents[3 * li + k] : in.tangents[4 * i + k];
            t[2] = -t[2];
            // Made orthogonal to the normal (Gram-Schmidt).
            const float d = t[0] * v.normal[0] + t[1] * v.normal[1] + t[2] * v.normal[2];
            for (int k = 0; k < 3; ++k) t[k] -= d * v.normal[k];
            const double l2 = double{t[0]} * t[0] + double{t[1]} * t[1] + double{t[2]} * t[2];
            if (!(l2 > 1e-12) || !std::isfinite(l2)) {
                // Any direction across the normal.
                const float* nn = v.normal;
                const float axis[3] = {std::fabs(nn[0]) < 0.9f ? 1.0f : 0.0f, std::fabs(nn[0]) < 0.9f ? 0.0f : 1.0f, 0};
                const float dd = axis[0] * nn[0] + axis[1] * nn[1];
                for (int k = 0; k < 3; ++k) t[k] = axis[k] - dd * nn[k];
            }
            normalise(t);
            for (int k = 0; k < 3; ++k) v.tangent[k] = t[k] + 0.0f;
        }
        if (!in.colours.empty()) {
            const std::array<uint8_t, 4>& c = in.colours[i];
            v.colour = uint32_t{c[3]} << 24 | uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
        }
        // Influences.
        int influences = 0;
        if (readInfluences && !in.weights.empty()) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) {
                const float w = in.weights[i][k];
                if (!(w > 0)) continue;
                const uint16_t joint = in.joints[i][k];
                const int32_t bone = joint < boneOfJoint.size() ? boneOfJoint[joint] : -1;
                if (bone < 0) {
                    const std::string name = joint < mesh.jointNames.size() ? mesh.jointNames[joint] : std::string();
                    throw Refusal{"Vertex " + std::to_string(i) + " of part \"" + partName + "\" (material \"" +
                                  p.material + "\") is weighted to joint \"" + name +
                                  "\", a bone the model's skeleton lacks"};
                }
                v.bones[influences] = static_cast<uint16_t>(bone);
                v.weights[influences++] = w;
                sum += w;
            }
            for (int k = 0; k < influences; ++k) v.weights[k] = static_cast<float>(v.weights[k] / sum);
            sortInfluences(v, influences);
        }
        if (influences == 0) {
            v.bones[0] = fallbackBone;
            v.weights[0] = 1;
        }
        if (!kept.normals) std::fill(std::begin(v.normal), std::end(v.normal), 0.0f);
        if (!kept.texCoords) std::fill(std::begin(v.texCoord), std::end(v.texCoord), 0.0f);
        if (!kept.colours) v.colour = 0;
        if (!kept.skin) {
            std::fill(std::begin(v.bones), std::end(v.bones), 0);
            std::fill(std::begin(v.weights), std::end(v.weights), 0.0f);
        }
        c.vertices.push_back(v);
    }
    // The export's reversal undone.
    for (auto& f : faces) f = {static_cast<uint32_t>(base + local[f[0]]), static_cast<uint32_t>(base + local[f[2]]),
                               static_cast<uint32_t>(base + local[f[1]])};
    c.faces.push_back(std::move(faces));
    for (uint32_t i : used) local[i] = kUnused;  // as it was for the next primitive
}

// --- The unchanged check -------------------------------------------------------

struct Tolerances {
    double position;
    bool normals, texCoords, weights;
};

bool near(const float* a, const float* b, int n, double tolerance) {
    for (int k = 0; k < n; ++k)
        if (!(std::fabs(double{a[k]} - b[k]) <= tolerance)) return false;
    return true;
}

bool sameInfluences(const Vertex& a, const Vertex& b) {
    // Mostly the same bones in the same slots, each bone once.
    bool slotBySlot = true;
    for (int k = 0; k < 4 && slotBySlot; ++k) {
        const bool used = a.weights[k] > 0;
        if (used != (b.weights[k] > 0)) slotBySlot = false;
        else if (used) {
            slotBySlot = a.bones[k] == b.bones[k] && std::fabs(a.weights[k] - b.weights[k]) <= kWeightTolerance;
            for (int e = 0; e < k && slotBySlot; ++e) slotBySlot = !(a.weights[e] > 0 && a.bones[e] == a.bones[k]);
        }
    }
    if (slotBySlot) return true;
    // Bone to weight maps, compared both ways.
    const auto weightOf = [](const Vertex& v, uint16_t bone) {
        float w = 0;
        for (int k = 0; k < 4; ++k)
            if (v.weights[k] > 0 && v.bones[k] == bone) w += v.weights[k];
        return w;
    };
    for (const Vertex* v : {&a, &b})
        for (int k = 0; k < 4; ++k)
            if (v->weights[k] > 0 && std::fabs(weightOf(a, v->bones[k]) - weightOf(b, v->bones[k])) > kWeightTolerance)
                return false;
    return true;
}

bool sameCorner(const Vertex& a, const Vertex& b, const Tolerances& t) {
    return near(a.position, b.position, 3, t.position) && (!t.normals || near(a.normal, b.normal, 3, kNormalTolerance)) &&
           (!t.texCoords || near(a.texCoord, b.texCoord, 2, kTexCoordTolerance)) && (!t.weights || sameInfluences(a, b));
}

// A face of one side of the comparison: its corners among that side's
// vertices, and the submesh it belongs to.
struct Face {
    uint32_t corner[3];
    uint32_t group;
};

// One side: its vertices and its faces, submesh by submesh.
struct Faces {
    const Vertex* vertices = nullptr;
    std::vector<Face> faces;
};

bool sameFace(const Faces& a, const Face& x, const Faces& b, const Face& y, const Tolerances& t) {
    if (x.group != y.group) return false;
    const auto corner = [](const Faces& side, const Face& f, int k) -> const Vertex& { return side.vertices[f.corner[k]]; };
    for (int r = 0; r < 3; ++r)
        if (sameCorner(corner(a, x, 0), corner(b, y, r), t) && sameCorner(corner(a, x, 1), corner(b, y, (r + 1) % 3), t) &&
            sameCorner(corner(a, x, 2), corner(b, y, (r + 2) % 3), t))
            return true;
    return false;
}

// The faces of `a` from `from` on, found by where their middles lie: cells
// 4 tolerances wide, a face within the tolerance of another lies in its cell
// or a neighbouring one. Built in one counting pass, stored contiguously.
class FaceCells {
public:
    FaceCells(const Faces& a, size_t from, double cell) : a_(a), from_(from), cell_(cell) {
        const size_t n = a.faces.size() - from;
        size_t buckets = 64;
        while (buckets < 2 * n) buckets *= 2;
        mask_ = buckets - 1;
        keys_.resize(n);
        start_.assign(buckets + 1, 0);
        for (size_t i = 0; i < n; ++i) {
            keys_[i] = key(a, a.faces[from + i], 0, 0, 0);
            ++start_[(keys_[i] & mask_) + 1];
        }
        for (size_t b = 0; b < buckets; ++b) start_[b + 1] += start_[b];
        faces_.resize(n);
        std::vector<uint32_t> next(start_.begin(), start_.end() - 1);
        for (size_t i = 0; i < n; ++i) faces_[next[keys_[i] & mask_]++] = static_cast<uint32_t>(i);
        taken_.assign(n, false);
    }

    // Takes a face of `a` that is `f` of `b` within the tolerances; false
    // when none is.
    bool take(const Faces& b, const Face& f, const Tolerances& t) {
        static constexpr int kOrder[3] = {0, -1, 1};  // its own cell first
        for (int dx : kOrder)
            for (int dy : kOrder)
                for (int dz : kOrder) {
                    const uint64_t k = key(b, f, dx, dy, dz);
                    const size_t bucket = k & mask_;
                    for (size_t j = start_[bucket]; j < start_[bucket + 1]; ++j) {
                        const uint32_t i = faces_[j];
                        if (keys_[i] == k && !taken_[i] && sameFace(a_, a_.faces[from_ + i], b, f, t)) {
                            taken_[i] = true;
                            return true;
                        }
                    }
                }
        return false;
    }

private:
    uint64_t key(const Faces& side, const Face& f, int dx, int dy, int dz) const {
        int64_t c[3];
        for (int k = 0; k < 3; ++k) {
            const double m = (double{side.vertices[f.corner[0]].position[k]} + side.vertices[f.corner[1]].position[k] +
                              side.vertices[f.corner[2]].position[k]) / 3;
            c[k] = static_cast<int64_t>(std::floor(std::clamp(m / cell_, -1e15, 1e15)));
        }
        c[0] += dx, c[1] += dy, c[2] += dz;
        const uint64_t h = static_cast<uint64_t>(c[0]) * 0x9E3779B97F4A7C15ull ^
                           static_cast<uint64_t>(c[1]) * 0xC2B2AE3D27D4EB4Full ^
                           static_cast<uint64_t>(c[2]) * 0x165667B19E3779F9ull;
        return h ^ (h >> 29);
    }

    const Faces& a_;
    size_t from_;
    double cell_;
    size_t mask_ = 0;
    std::vector<uint64_t> keys_;
    std::vector<uint32_t> start_;
    std::vector<uint32_t> faces_;
    std::vector<bool> taken_;
};

// Whether two sets of faces, each in the order of its groups, are the same
// in any order and from any corner. Faces in the same order (a model
// exported and read back) are compared one by one; from the first that
// differs on, a face found nowhere ends the search, else every face is
// looked for where it lies.
bool sameFaces(const Faces& a, const Faces& b, const Tolerances& t) {
    const size_t n = a.faces.size();
    if (n != b.faces.size()) return false;
    size_t k = 0;
    while (k < n && sameFace(a, a.faces[k], b, b.faces[k], t)) ++k;
    if (k == n) return true;
    for (size_t i = k; i < n; ++i)
        if (a.faces[i].group != b.faces[i].group) return false;  // a group has another number of faces
    bool elsewhere = false;
    for (size_t i = k + 1; i < n && !elsewhere; ++i) elsewhere = sameFace(a, a.faces[i], b, b.faces[k], t);
    if (!elsewhere) return false;
    FaceCells cells(a, k, std::max(4 * t.position, 1e-9));
    for (size_t i = k; i < n; ++i)
        if (!cells.take(b, b.faces[i], t)) return false;
    return true;
}

// The part's faces as stored against the glTF's, in the same order: each
// stored vertex is compared once with the glTF vertex its corners meet
// (again only where a corner meets another).
class InOrder {
public:
    InOrder(const EmgMesh& mesh, const EmgVertexLayout& layout, const Converted& converted, const Tolerances& t)
        : mesh_(mesh), layout_(layout), vertices_(converted.vertices), t_(t), mapTo_(mesh.vertexCount, kNone),
          mapFor_(mesh.vertexCount, kNone) {}

    // Whether stored face `o` of submesh `submesh` is glTF face `n`, from
    // any corner.
    bool sameFace(const std::array<uint32_t, 3>& o, uint32_t submesh, const std::array<uint32_t, 3>& n) {
        for (int r = 0; r < 3; ++r)
            if (sameCorner(o[0], submesh, n[r]) && sameCorner(o[1], submesh, n[(r + 1) % 3]) &&
                sameCorner(o[2], submesh, n[(r + 2) % 3]))
                return true;
        return false;
    }

    // Whether the positions alone of stored face `o` are those of glTF face
    // `n`, from any corner (nothing decoded).
    bool samePlace(const std::array<uint32_t, 3>& o, const std::array<uint32_t, 3>& n) const {
        const auto near = [&](uint32_t stored, uint32_t v) {
            const uint8_t* p = mesh_.vertices.data() + size_t{stored} * mesh_.vertexSize;
            for (int k = 0; k < 3; ++k)
                if (!(std::fabs(double{floatAt(p + 4 * k)} - vertices_[v].position[k]) <= t_.position)) return false;
            return true;
        };
        for (int r = 0; r < 3; ++r)
            if (near(o[0], n[r]) && near(o[1], n[(r + 1) % 3]) && near(o[2], n[(r + 2) % 3])) return true;
        return false;
    }

    // Whether any stored vertex lies where glTF vertex `v` does.
    bool anywhere(uint32_t v) const {
        for (uint32_t stored = 0; stored < mesh_.vertexCount; ++stored) {
            const uint8_t* p = mesh_.vertices.data() + size_t{stored} * mesh_.vertexSize;
            if (std::fabs(double{floatAt(p)} - vertices_[v].position[0]) <= t_.position &&
                std::fabs(double{floatAt(p + 4)} - vertices_[v].position[1]) <= t_.position &&
                std::fabs(double{floatAt(p + 8)} - vertices_[v].position[2]) <= t_.position)
                return true;
        }
        return false;
    }

private:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    bool sameCorner(uint32_t stored, uint32_t submesh, uint32_t v) {
        if (mapTo_[stored] == v && mapFor_[stored] == submesh) return true;
        const Vertex was = storedVertex(mesh_, layout_, stored, mesh_.submeshes[submesh].bones);
        if (!gltf::sameCorner(was, vertices_[v], t_)) return false;
        mapTo_[stored] = v;
        mapFor_[stored] = submesh;
        return true;
    }

    const EmgMesh& mesh_;
    const EmgVertexLayout& layout_;
    const std::vector<Vertex>& vertices_;
    const Tolerances& t_;
    std::vector<uint32_t> mapTo_, mapFor_;
};

// The part's faces as stored against the glTF's in any order (each side
// group by group, in the order `submeshOrder` and `primitiveOrder` give).
bool sameInAnyOrder(const EmgMesh& mesh, const EmgVertexLayout& layout,
                    const std::vector<std::vector<Triangle>>& storedFaces, const Converted& converted,
                    const std::vector<uint32_t>& groupOf, const std::vector<uint32_t>& submeshOrder,
                    const std::vector<uint32_t>& primitiveOrder, const std::vector<uint32_t>& primitiveGroup,
                    const Tolerances& t) {
    // The stored vertices the faces use, each once for each submesh (its
    // bone table names its bones).
    constexpr uint32_t kNone = 0xFFFFFFFFu;
    std::vector<Vertex> stored;
    stored.reserve(mesh.vertexCount);
    std::vector<uint32_t> storedAt(mesh.vertexCount, kNone), storedFor(mesh.vertexCount, kNone);
    Faces before, after;
    for (const uint32_t s : submeshOrder)
        for (const auto& f : storedFaces[s]) {
            Face face{{0, 0, 0}, groupOf[s]};
            for (int k = 0; k < 3; ++k) {
                const uint32_t v = f[static_cast<size_t>(k)];
                if (storedFor[v] != s) {
                    storedFor[v] = s;
                    storedAt[v] = static_cast<uint32_t>(stored.size());
                    stored.push_back(storedVertex(mesh, layout, v, mesh.submeshes[s].bones));
                }
                face.corner[k] = storedAt[v];
            }
            before.faces.push_back(face);
        }
    before.vertices = stored.data();
    after.vertices = converted.vertices.data();
    after.faces.reserve(before.faces.size());
    for (const uint32_t i : primitiveOrder)
        for (const auto& f : converted.faces[i]) after.faces.push_back({{f[0], f[1], f[2]}, primitiveGroup[i]});
    return sameFaces(before, after, t);
}

// --- Welding -------------------------------------------------------------------------

// Vertices equal in every byte, found by a hash of their bytes (open
// addressing; the table stays at most half full).
class WeldTable {
public:
    explicit WeldTable(size_t expected) {
        size_t n = 64;
        while (n < 2 * expected) n *= 2;
        slots_.assign(n, kEmpty);
    }

    // The number of each vertex among `welded`, which it joins when it is
    // new (the vertices must outlive the table's use). The slots of the
    // vertices a few places ahead are fetched while one is looked for.
    std::vector<uint32_t> findAll(const std::vector<Vertex>& vertices, std::vector<const Vertex*>& welded) {
        constexpr size_t kAhead = 32;
        std::vector<uint32_t> ids(vertices.size());
        uint64_t hashes[kAhead];
        for (size_t i = 0; i < vertices.size() + kAhead; ++i) {
            // Vertex i - kAhead's hash is in the place vertex i's takes.
            if (i >= kAhead) ids[i - kAhead] = find(vertices[i - kAhead], hashes[i % kAhead], welded);
            if (i < vertices.size()) {
                const uint64_t h = hash(vertices[i]);
                __builtin_prefetch(&slots_[h & (slots_.size() - 1)]);
                hashes[i % kAhead] = h;
            }
        }
        return ids;
    }

private:
    uint32_t find(const Vertex& v, uint64_t h, std::vector<const Vertex*>& welded) {
        const uint64_t tag = h & kTagBits;  // the hash's top half, kept in the slot
        for (size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
            const uint64_t slot = slots_[i];
            if (slot == kEmpty) {
                const auto index = static_cast<uint32_t>(welded.size());
                welded.push_back(&v);
                slots_[i] = tag | index;
                if (2 * welded.size() > slots_.size()) grow(welded);
                return index;
            }
            const auto at = static_cast<uint32_t>(slot);
            if ((slot & kTagBits) == tag && std::memcmp(welded[at], &v, sizeof v) == 0) return at;
        }
    }

    static constexpr uint64_t kEmpty = ~uint64_t{0};
    static constexpr uint64_t kTagBits = 0xFFFFFFFF00000000ull;

    static uint64_t hash(const Vertex& v) {
        static_assert(sizeof(Vertex) % 8 == 0);
        uint64_t words[sizeof(Vertex) / 8];
        std::memcpy(words, &v, sizeof words);
        // Each word mixed on its own, then folded in: the multiplications
        // do not wait for one another.
        uint64_t h = 0;
        for (uint64_t w : words) h = std::rotl(h, 23) ^ (w * 0x9E3779B97F4A7C15ull);
        // Every bit of the words reaches the low bits, which pick the slot.
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        return h ^ (h >> 33);
    }

    void grow(const std::vector<const Vertex*>& welded) {
        slots_.assign(slots_.size() * 2, kEmpty);
        for (uint32_t k = 0; k < welded.size(); ++k) {
            const uint64_t h = hash(*welded[k]);
            for (size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1))
                if (slots_[i] == kEmpty) {
                    slots_[i] = (h & kTagBits) | k;
                    break;
                }
        }
    }

    std::vector<uint64_t> slots_;
};

// A welded vertex's bones, each slot used or not: what splitting and bone
// tables read of it, kept close together.
struct Influences {
    uint16_t bone[4];
    uint8_t used;  // a bit for each slot with a weight
    bool uses(int k) const { return (used >> k) & 1; }
};

std::vector<Influences> influencesOf(const std::vector<const Vertex*>& vertices) {
    std::vector<Influences> out(vertices.size());
    for (size_t v = 0; v < vertices.size(); ++v) {
        Influences& in = out[v];
        in.used = 0;
        for (int k = 0; k < 4; ++k) {
            in.bone[k] = vertices[v]->bones[k];
            if (vertices[v]->weights[k] > 0) in.used = static_cast<uint8_t>(in.used | 1u << k);
        }
    }
    return out;
}

// --- Splitting, index order, strips ----------------------------------------------

// Triangles split into chunks of at most kMaxBonesPerSubmesh bones and
// `maxTriangles` triangles, greedily: each chunk takes first the groups of
// triangles whose bones it already has, then the group that adds the fewest.
std::vector<std::vector<Triangle>> splitByBones(std::vector<Triangle> triangles, const std::vector<Influences>& vertices,
                                                bool skinned, size_t maxTriangles) {
    std::vector<std::vector<Triangle>> chunks;
    if (triangles.empty()) return chunks;
    // Few enough bones and triangles: one chunk as it is.
    if (triangles.size() <= maxTriangles) {
        size_t count = 0;
        if (skinned) {
            std::vector<bool> seen(65536, false), vertexSeen(vertices.size(), false);
            for (const Triangle& t : triangles)
                for (uint32_t v : t) {
                    if (vertexSeen[v]) continue;
                    vertexSeen[v] = true;
                    for (int k = 0; k < 4; ++k)
                        if (vertices[v].uses(k) && !seen[vertices[v].bone[k]]) {
                            seen[vertices[v].bone[k]] = true;
                            ++count;
                        }
                }
        }
        if (count <= kMaxBonesPerSubmesh) {
            chunks.push_back(std::move(triangles));
            return chunks;
        }
    }
    // Each triangle's bones.
    std::map<std::vector<uint16_t>, size_t> groupOf;
    std::vector<std::vector<uint16_t>> groupBones;
    std::vector<std::vector<Triangle>> groups;
    std::vector<uint16_t> bones;
    for (const Triangle& t : triangles) {
        bones.clear();
        if (skinned)
            for (uint32_t v : t)
                for (int k = 0; k < 4; ++k)
                    if (vertices[v].uses(k)) bones.push_back(vertices[v].bone[k]);
        std::sort(bones.begin(), bones.end());
        bones.erase(std::unique(bones.begin(), bones.end()), bones.end());
        auto [it, added] = groupOf.emplace(bones, groups.size());
        if (added) {
            groupBones.push_back(bones);
            groups.emplace_back();
        }
        groups[it->second].push_back(t);
    }

    std::vector<size_t> taken(groups.size(), 0);  // triangles of each group already placed
    std::vector<bool> inChunk(65536, false);
    size_t left = triangles.size();
    while (left > 0) {
        std::vector<Triangle> chunk;
        std::vector<uint16_t> chunkBones;
        const auto newBones = [&](size_t g) {
            size_t n = 0;
            for (uint16_t b : groupBones[g]) n += !inChunk[b];
            return n;
        };
        const auto place = [&](size_t g) {
            for (uint16_t b : groupBones[g])
                if (!inChunk[b]) {
                    inChunk[b] = true;
                    chunkBones.push_back(b);
                }
            const size_t n = std::min(groups[g].size() - taken[g], maxTriangles - chunk.size());
            chunk.insert(chunk.end(), groups[g].begin() + static_cast<long>(taken[g]),
                         groups[g].begin() + static_cast<long>(taken[g] + n));
            taken[g] += n;
            left -= n;
        };
        for (;;) {
            // Every group whose bones the chunk has.
            for (size_t g = 0; g < groups.size() && chunk.size() < maxTriangles; ++g)
                if (taken[g] < groups[g].size() && newBones(g) == 0) place(g);
            if (chunk.size() >= maxTriangles) break;
            // Then the one that adds the fewest.
            size_t best = groups.size(), bestNew = 0;
            for (size_t g = 0; g < groups.size(); ++g) {
                if (taken[g] == groups[g].size()) continue;
                const size_t n = newBones(g);
                if (chunkBones.size() + n > kMaxBonesPerSubmesh) continue;
                if (best == groups.size() || n < bestNew) best = g, bestNew = n;
            }
            if (best == groups.size()) break;
            place(best);
        }
        for (uint16_t b : chunkBones) inChunk[b] = false;
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

// A triangle from its lowest corner on, keeping its winding.
Triangle canonical(uint32_t a, uint32_t b, uint32_t c) {
    if (a <= b && a <= c) return {a, b, c};
    if (b <= a && b <= c) return {b, c, a};
    return {c, a, b};
}

std::vector<Triangle> sortedFaces(const std::vector<uint32_t>& list) {
    std::vector<Triangle> t;
    for (size_t i = 0; i + 2 < list.size(); i += 3) t.push_back(canonical(list[i], list[i + 1], list[i + 2]));
    std::sort(t.begin(), t.end());
    return t;
}

// Strips joined by repeated indices: each strip starts at an even place
// (so its first triangle keeps its winding), after the last index of the
// one before and its own first index repeated.
std::vector<uint32_t> joinStrips(const std::vector<std::vector<uint32_t>>& strips) {
    std::vector<uint32_t> out;
    for (const std::vector<uint32_t>& s : strips) {
        if (s.size() < 3) continue;
        if (!out.empty()) {
            out.push_back(out.back());
            out.push_back(s[0]);
            if (out.size() % 2 != 0) out.push_back(s[0]);
        }
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

bool stripGives(const std::vector<uint32_t>& strip, const std::vector<Triangle>& faces) {
    std::vector<uint16_t> s(strip.begin(), strip.end());
    std::vector<Triangle> got;
    forEachStripFace(s, [&](uint32_t a, uint32_t b, uint32_t c) { got.push_back(canonical(a, b, c)); });
    std::sort(got.begin(), got.end());
    return got == faces;
}

// The list as strips that give exactly its triangles; empty when none does.
std::vector<uint32_t> stripsOf(const std::vector<uint32_t>& list, size_t vertexCount) {
    const std::vector<Triangle> faces = sortedFaces(list);
    std::vector<uint32_t> raw(meshopt_stripifyBound(list.size()));
    raw.resize(meshopt_stripify(raw.data(), list.data(), list.size(), vertexCount, ~0u));
    std::vector<std::vector<uint32_t>> strips(1);
    for (uint32_t i : raw) {
        if (i == ~0u)
            strips.emplace_back();
        else
            strips.back().push_back(i);
    }
    std::vector<uint32_t> joined = joinStrips(strips);
    if (stripGives(joined, faces)) return joined;
    // One strip per triangle always does.
    strips.clear();
    for (size_t i = 0; i + 2 < list.size(); i += 3) strips.push_back({list[i], list[i + 1], list[i + 2]});
    joined = joinStrips(strips);
    return stripGives(joined, faces) ? joined : std::vector<uint32_t>{};
}

}  // namespace

std::string withoutCopyNumber(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot != 4) return name;
    for (size_t i = dot + 1; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return name;
    return name.substr(0, dot);
}

Matching matchParts(const std::vector<std::string>& partNames, const InModel& model) {
    Matching m;
    m.meshOfPart.assign(partNames.size(), -1);
    std::vector<bool> used(model.meshes.size(), false);
    // Exact names first, in order; then names with Blender's copy numbers.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t p = 0; p < partNames.size(); ++p) {
            if (m.meshOfPart[p] >= 0) continue;
            for (size_t i = 0; i < model.meshes.size(); ++i) {
                const std::string& name = model.meshes[i].name;
                if (used[i] || (pass == 0 ? name : withoutCopyNumber(name)) != partNames[p]) continue;
                used[i] = true;
                m.meshOfPart[p] = static_cast<int>(i);
                break;
            }
        }
    for (size_t i = 0; i < model.meshes.size(); ++i)
        if (!used[i]) m.leftOut.push_back(i);
    return m;
}

namespace {

}  // namespace

PartCounts countsOf(const EmgMesh& mesh) {
    PartCounts c;
    c.vertices = mesh.vertexCount;
    c.submeshes = mesh.submeshes.size();
    std::set<uint16_t> bones;
    for (const EmgSubmesh& s : mesh.submeshes) {
        forEachFace(mesh, s, [&](uint32_t, uint32_t, uint32_t) { ++c.triangles; });
        bones.insert(s.bones.begin(), s.bones.end());
    }
    const EmgVertexLayout l = emgVertexLayout(mesh.vertexSize);
    if (l.blendIndices >= 0) c.bones = bones.size();
    return c;
}

PartRebuild rebuildPart(const PartSource& part, const InMesh& in, const RebuildOptions& options) {
    PartRebuild r;
    const EmgMesh& mesh = *part.mesh;
    r.before = countsOf(mesh);
    // Each submesh's faces, found when first needed.
    std::vector<std::vector<Triangle>> storedFaces(mesh.submeshes.size());
    std::vector<bool> found(mesh.submeshes.size(), false);
    const auto storedFacesOf = [&](size_t s) -> const std::vector<Triangle>& {
        if (!found[s]) {
            storedFaces[s] = facesOf(mesh, mesh.submeshes[s]);
            found[s] = true;
        }
        return storedFaces[s];
    };
    const auto refused = [&](std::string why) {
        r.fate = PartFate::Refused;
        r.problem = std::move(why);
        return r;
    };
    const EmgVertexLayout layout = emgVertexLayout(mesh.vertexSize);
    // A part in an opaque format is compared by its positions, all the
    // export writes of it: it comes back unchanged or is refused.
    const std::string opaque = "Part \"" + part.name + "\" has vertices of " + std::to_string(mesh.vertexSize) +
                               " bytes, a format that cannot be rebuilt (only the 64-, 40- and 32-byte formats can)";
    if (!layout.known && (mesh.vertexSize < 12 || options.force)) return refused(opaque);
    if (mesh.submeshes.empty()) return refused("Part \"" + part.name + "\" has no submesh to take its fields from");
    const bool skinned = layout.blendIndices >= 0 && layout.blendWeights >= 0;
    const std::vector<int32_t> boneOfJoint = bonesOfJoints(in, options.skeleton);

    // Each primitive's submesh: the one named as its material, else a new one.
    const size_t oldCount = mesh.submeshes.size();
    std::vector<std::string> groupNames;  // new submeshes' names, groups oldCount on
    std::vector<size_t> groupOfPrimitive;
    for (const InPrimitive& p : in.primitives) {
        size_t g = oldCount;
        for (int pass = 0; pass < 2 && g == oldCount; ++pass) {
            const std::string name = pass == 0 ? p.material : withoutCopyNumber(p.material);
            for (size_t s = 0; s < oldCount; ++s)
                if (submeshName(mesh, s) == name) {
                    g = s;
                    break;
                }
        }
        if (g == oldCount) {
            const auto known = std::find(groupNames.begin(), groupNames.end(), p.material);
            g = oldCount + static_cast<size_t>(known - groupNames.begin());
            if (known == groupNames.end()) groupNames.push_back(p.material);
        }
        groupOfPrimitive.push_back(g);
    }
    r.newSubmeshes = groupNames;
    const auto fallbackBone = [&](size_t g) -> uint16_t {
        const EmgSubmesh& s = mesh.submeshes[g < oldCount ? g : 0];
        return s.bones.empty() ? 0 : s.bones[0];
    };

    const Kept kept{layout.normal >= 0, layout.texCoord >= 0, layout.tangent >= 0, layout.colour >= 0, skinned};
    Converted converted;
    try {
        size_t bound = 0;  // vertices at most: room reserved is not touched until used
        for (const InPrimitive& p : in.primitives) bound += std::min(p.vertexCount(), p.triangles.size());
        converted.vertices.reserve(bound);
        for (size_t i = 0; i < in.primitives.size(); ++i)
            convert(in.primitives[i], in, boneOfJoint, skinned && options.skeleton, fallbackBone(groupOfPrimitive[i]), kept,
                    part.name, converted);
    } catch (const Refusal& e) {
        return refused(e.why);
    }

    // Unchanged: the same faces as the export writes, submesh by submesh.
    if (!options.force) {
        float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
        for (uint32_t i = 0; i < mesh.vertexCount; ++i)
            for (int k = 0; k < 3; ++k) {
                const float x = floatAt(mesh.vertices.data() + size_t{i} * mesh.vertexSize + 4 * k);
                if (std::isfinite(x)) lo[k] = std::min(lo[k], x), hi[k] = std::max(hi[k], x);
            }
        const double extent = std::max({1.0, double{hi[0]} - lo[0], double{hi[1]} - lo[1], double{hi[2]} - lo[2]});
        // Weights count where the glTF has a skin (our export writes none
        // for a model without bones).
        const Tolerances t{kPositionTolerance * extent, layout.normal >= 0 && converted.hasNormals, layout.texCoord >= 0,
                           skinned && options.skeleton && !in.jointNames.empty()};
        // Submeshes of the same name come back as one material: a group
        // is the first submesh of its name.
        std::vector<uint32_t> groupOf(oldCount);
        for (size_t s = 0; s < oldCount; ++s) {
            groupOf[s] = static_cast<uint32_t>(s);
            for (size_t e = 0; e < s; ++e)
                if (submeshName(mesh, e) == submeshName(mesh, s)) {
                    groupOf[s] = static_cast<uint32_t>(e);
                    break;
                }
        }
        const size_t groupCount = oldCount + groupNames.size();
        // Both sides group by group, in the order of the submeshes and
        // primitives of each group.
        std::vector<uint32_t> submeshOrder, primitiveOrder;
        for (size_t g = 0; g < oldCount; ++g)
            for (size_t s = g; s < oldCount; ++s)
                if (groupOf[s] == g) submeshOrder.push_back(static_cast<uint32_t>(s));
        std::vector<uint32_t> primitiveGroup(converted.faces.size());
        for (size_t i = 0; i < converted.faces.size(); ++i)
            primitiveGroup[i] =
                static_cast<uint32_t>(groupOfPrimitive[i] < oldCount ? groupOf[groupOfPrimitive[i]] : groupOfPrimitive[i]);
        for (size_t g = 0; g < groupCount; ++g)
            for (size_t i = 0; i < converted.faces.size(); ++i)
                if (primitiveGroup[i] == g) primitiveOrder.push_back(static_cast<uint32_t>(i));
        size_t newCount = 0;
        for (const auto& faces : converted.faces) newCount += faces.size();
        bool same = newCount == r.before.triangles;
        // In order first: a model exported and read back is compared in one
        // pass over its faces.
        InOrder inOrder(mesh, layout, converted, t);
        std::array<uint32_t, 3> firstOther{};  // the first glTF face that differs
        bool differs = false;
        {
            size_t p = 0, f = 0;  // the glTF side: primitiveOrder[p], its face f
            for (size_t s = 0; s < submeshOrder.size() && same && !differs; ++s) {
                const uint32_t submesh = submeshOrder[s];
                for (const auto& o : storedFacesOf(submesh)) {
                    while (p < primitiveOrder.size() && f == converted.faces[primitiveOrder[p]].size()) ++p, f = 0;
                    if (p == primitiveOrder.size()) {
                        same = false;
                        break;
                    }
                    const auto& n = converted.faces[primitiveOrder[p]][f++];
                    if (groupOf[submesh] != primitiveGroup[primitiveOrder[p]] || !inOrder.sameFace(o, submesh, n)) {
                        firstOther = n;
                        differs = true;
                        break;
                    }
                }
            }
        }
        if (same && differs) {
            // Another order, or another face: a face whose place no stored
            // face has is a change; else every face is looked for.
            bool placed = false;
            const bool near = inOrder.anywhere(firstOther[0]);
            for (size_t s = 0; s < oldCount && !placed && near; ++s)
                for (const auto& o : storedFacesOf(s))
                    if (inOrder.samePlace(o, firstOther)) {
                        placed = true;
                        break;
                    }
            if (placed)
                for (size_t s = 0; s < oldCount; ++s) storedFacesOf(s);
            same = placed && sameInAnyOrder(mesh, layout, storedFaces, converted, groupOf, submeshOrder, primitiveOrder,
                                            primitiveGroup, t);
        }
        if (same) {
            r.fate = PartFate::Unchanged;
            r.after = r.before;
            return r;
        }
    }
    if (!layout.known) return refused(opaque);

    // Welded vertices: equal in every attribute the format keeps (convert
    // left the others zero).
    std::vector<const Vertex*> welded;  // into `converted`
    welded.reserve(converted.vertices.size());
    WeldTable weld(converted.vertices.size());
    const std::vector<uint32_t> id = weld.findAll(converted.vertices, welded);
    const size_t groupCount = oldCount + groupNames.size();
    std::vector<std::vector<Triangle>> groupFaces(groupCount);
    for (size_t i = 0; i < converted.faces.size(); ++i) {
        // Corners welded into one make no face.
        std::vector<Triangle>& faces = converted.faces[i];
        size_t left = 0;
        for (const auto& f : faces)
            if (id[f[0]] != id[f[1]] && id[f[1]] != id[f[2]] && id[f[0]] != id[f[2]])
                faces[left++] = {id[f[0]], id[f[1]], id[f[2]]};
        faces.resize(left);
        std::vector<Triangle>& into = groupFaces[groupOfPrimitive[i]];
        if (into.empty())
            into = std::move(faces);
        else
            into.insert(into.end(), faces.begin(), faces.end());
    }

    // Submeshes: split, bone tables, final vertices.
    const size_t maxTriangles = kMaxIndices / 3;
    RebuiltEmg out;
    const size_t size = mesh.vertexSize;
    // Room for the vertices and, in front of them, the headers and index
    // lists (writeRebuiltEmg puts them there without moving to new memory).
    size_t faceCount = 0;
    for (const std::vector<Triangle>& faces : groupFaces) faceCount += faces.size();
    out.vertices.reserve(welded.size() * size + 12 * faceCount + 65536);
    // Welded vertex and blend slots -> vertex: the first variant of each
    // welded vertex in arrays, others (a vertex in submeshes whose bone
    // tables differ) in a map; and each welded vertex's vertex in the
    // chunk at hand (its slots are the same throughout a chunk).
    constexpr uint32_t kNone = 0xFFFFFFFFu;
    std::vector<uint32_t> firstFinal(welded.size(), kNone), firstSlots(welded.size(), 0);
    std::vector<uint32_t> chunkOf(welded.size(), kNone), finalInChunk(welded.size(), 0);
    std::unordered_map<uint64_t, uint32_t> otherFinal;
    size_t distinct = 0;
    std::set<uint16_t> usedBones;
    std::vector<uint8_t> slotOf(65536, 0);  // the chunk's bones: their places in its table, plus one
    size_t triangleCount = 0;
    const std::vector<Influences> influences = influencesOf(welded);
    std::vector<uint32_t> list, indices;  // a chunk's, their room kept from one to the next
    std::vector<std::pair<size_t, std::vector<Triangle>>> pending;  // group, triangles
    for (size_t g = 0; g < groupCount; ++g)
        for (std::vector<Triangle>& chunk : splitByBones(std::move(groupFaces[g]), influences, skinned, maxTriangles))
            pending.emplace_back(g, std::move(chunk));
    groupFaces = {};
    for (size_t at = 0; at < pending.size(); ++at) {
        const size_t g = pending[at].first;
        const std::vector<Triangle> chunk = std::move(pending[at].second);
        const auto stamp = static_cast<uint32_t>(at);
        RebuiltSubmesh s;
        s.from = g < oldCount ? g : 0;
        if (g >= oldCount) {
            s.rename = true;
            s.name = groupNames[g - oldCount];
        }
        if (skinned) {
            for (const Triangle& t : chunk)
                for (uint32_t v : t) {
                    if (chunkOf[v] == stamp) continue;
                    chunkOf[v] = stamp;
                    for (int k = 0; k < 4; ++k)
                        if (influences[v].uses(k) && !slotOf[influences[v].bone[k]]) {
                            slotOf[influences[v].bone[k]] = 1;
                            s.bones.push_back(influences[v].bone[k]);
                        }
                }
            std::sort(s.bones.begin(), s.bones.end());
            for (size_t k = 0; k < s.bones.size(); ++k) slotOf[s.bones[k]] = static_cast<uint8_t>(k + 1);
            usedBones.insert(s.bones.begin(), s.bones.end());
            for (const Triangle& t : chunk)
                for (uint32_t v : t) chunkOf[v] = kNone;
        } else {
            s.bones = mesh.submeshes[s.from].bones;
        }
        list.clear();
        list.reserve(3 * chunk.size());
        for (const Triangle& t : chunk)
            for (uint32_t v : t) {
                if (chunkOf[v] == stamp) {
                    list.push_back(finalInChunk[v]);
                    continue;
                }
                uint8_t slots[4] = {0, 0, 0, 0};
                if (skinned)
                    for (int k = 0; k < 4; ++k)
                        if (influences[v].uses(k)) slots[k] = static_cast<uint8_t>(slotOf[influences[v].bone[k]] - 1);
                uint32_t packed;
                std::memcpy(&packed, slots, 4);
                uint32_t* found = nullptr;
                bool added = false;
                if (firstFinal[v] == kNone) {
                    firstFinal[v] = out.vertexCount;
                    firstSlots[v] = packed;
                    found = &firstFinal[v];
                    added = true;
                } else if (firstSlots[v] == packed) {
                    found = &firstFinal[v];
                } else {
                    const auto [it, isNew] = otherFinal.emplace(uint64_t{v} << 32 | packed, out.vertexCount);
                    found = &it->second;
                    added = isNew;
                }
                if (added) {
                    ++distinct;
                    if (out.vertexCount >= kMaxVertices) {
                        ++out.vertexCount;
                        continue;
                    }
                    const Vertex& x = *welded[v];
                    const size_t base = out.vertices.size();
                    out.vertices.resize(base + size);
                    uint8_t* p = out.vertices.data() + base;
                    std::memset(p, 0, size);
                    std::memcpy(p, x.position, 12);
                    if (layout.normal >= 0) std::memcpy(p + layout.normal, x.normal, 12);
                    if (layout.texCoord >= 0) std::memcpy(p + layout.texCoord, x.texCoord, 8);
                    if (layout.tangent >= 0) std::memcpy(p + layout.tangent, x.tangent, 12);
                    if (layout.colour >= 0) std::memcpy(p + layout.colour, &x.colour, 4);
                    if (skinned) {
                        std::memcpy(p + layout.blendIndices, slots, 4);
                        std::memcpy(p + layout.blendWeights, x.weights, 12);
                    }
                    ++out.vertexCount;
                }
                chunkOf[v] = stamp;
                finalInChunk[v] = *found;
                list.push_back(*found);
            }
        for (uint16_t b : s.bones) slotOf[b] = 0;
        if (out.vertexCount > kMaxVertices) continue;  // refused below, once counted
        triangleCount += chunk.size();
        // A FIFO cache of 16 vertices, as the game's hardware has.
        // The chunk's vertices are mostly the last ones made: numbered from
        // the lowest it uses, the optimiser's tables hold only those.
        uint32_t lowest = out.vertexCount;
        for (uint32_t i : list) lowest = std::min(lowest, i);
        if (lowest > 0)
            for (uint32_t& i : list) i -= lowest;
        indices.resize(list.size());
        meshopt_optimizeVertexCacheFifo(indices.data(), list.data(), list.size(), out.vertexCount - lowest,
                                        kVertexCacheSize);
        if (lowest > 0)
            for (uint32_t& i : indices) i += lowest;
        if (mesh.strips) {
            std::vector<uint32_t> strips = stripsOf(indices, out.vertexCount);
            if (strips.empty() && !indices.empty())
                return refused("Part \"" + part.name + "\": no strips give exactly its triangles");
            if (strips.size() > kMaxIndices) {
                // Longer than a submesh holds: in two halves.
                const size_t half = chunk.size() / 2;
                pending.emplace_back(g, std::vector<Triangle>(chunk.begin(), chunk.begin() + static_cast<long>(half)));
                pending.emplace_back(g, std::vector<Triangle>(chunk.begin() + static_cast<long>(half), chunk.end()));
                triangleCount -= chunk.size();
                continue;
            }
            indices.assign(strips.begin(), strips.end());
        }
        s.indices.assign(indices.begin(), indices.end());
        out.submeshes.push_back(std::move(s));
    }
    if (out.vertexCount > kMaxVertices) {
        return refused("Part \"" + part.name + "\" would have " + std::to_string(distinct) +
                       " vertices; a part holds at most 65,535");
    }
    // Submeshes in the order of the old ones they come from, new ones last.
    std::stable_sort(out.submeshes.begin(), out.submeshes.end(), [&](const RebuiltSubmesh& a, const RebuiltSubmesh& b) {
        const size_t ga = a.rename ? oldCount : a.from, gb = b.rename ? oldCount : b.from;
        return ga < gb;
    });
    std::string why;
    const uint32_t vertexCount = out.vertexCount;
    const size_t submeshCount = out.submeshes.size();
    r.bytes = writeRebuiltEmg(options.mode, *part.bytes, std::move(out), &why);
    if (r.bytes.empty()) return refused("Part \"" + part.name + "\": " + why);
    r.fate = PartFate::Rebuilt;
    r.after.vertices = vertexCount;
    r.after.triangles = triangleCount;
    r.after.submeshes = submeshCount;
    r.after.bones = skinned ? usedBones.size() : r.before.bones;
    return r;
}

}  // namespace tavox::gltf
