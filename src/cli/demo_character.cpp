/*
 * Builds a figure out of boxes, one for each limb segment, and writes it with its animations and
 * texture. The skeleton's local bind matrices are first chained into world matrices, from which
 * part reads the joint positions; addBox then turns each pair of joints into vertices and indices.
 * Body, arms and legs become separate meshes, each with its own bone table, and the skeleton is
 * stored beside them in the model file.
 */
#include "cli/demo_character.h"

#include <cmath>
#include <map>
#include <stdexcept>

#include "anim/transform.h"
#include "writers/anim_samples.h"
#include "writers/containers.h"
#include "writers/model_writers.h"

namespace tavox {

using namespace writers;

namespace {

// The path is added after the write has succeeded, so a file that could not be written is never
// listed.
void put(const std::filesystem::path& path, const Bytes& data, std::vector<std::string>& files) {
    if (!writeFile(path.string(), data)) throw std::runtime_error("cannot write " + path.string());
    files.push_back(path.string());
}

// The vector must not have zero length, or the division breaks down; for addBox this means that
// start and end must differ.
Vec3 normalized(const Vec3& v) { return v * (1.0f / length(v)); }

// One limb segment: a box around the bone from its joint to `end`, every
// vertex bound to the bone (blend index `blend` of the submesh's table).
void addBox(EmgDesc& mesh, std::vector<uint16_t>& indices, const Vec3& start, const Vec3& end, float halfWidth,
            uint8_t blend) {
    const Vec3 u = normalized(end - start);
    // The helper axis must not be nearly parallel to u, or the cross product below shrinks towards
    // zero. An upright segment with u = (0, 1, 0) therefore takes the X axis, which gives v = (0,
    // 0, 1) and w = (1, 0, 0).
    const Vec3 helper = std::abs(u.y) < 0.9f ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    const Vec3 v = normalized(cross(helper, u));
    // Needs no normalizing, because u and v are perpendicular unit vectors.
    const Vec3 w = cross(u, v);
    const Vec3 centre = (start + end) * 0.5f;
    const float halfLength = 0.5f * length(end - start);
    // Each face: its normal, then two edge directions whose cross product is the normal.
    const struct {
        Vec3 n, a, b;
        // Half extents along n, a and b: hn is the distance from the box centre to the face, ha
        // and hb span it. An opposite face swaps a and b, which turns the cross product round with
        // the normal.
        float hn, ha, hb;
    } faces[] = {{u, v, w, halfLength, halfWidth, halfWidth},  {-u, w, v, halfLength, halfWidth, halfWidth},
                 {v, w, u, halfWidth, halfWidth, halfLength},  {-v, u, w, halfWidth, halfLength, halfWidth},
                 {w, u, v, halfWidth, halfLength, halfWidth},  {-w, v, u, halfWidth, halfWidth, halfLength}};
    for (const auto& f : faces) {
        // Faces share no vertices, because each needs its own normal, so a box adds 24 vertices
        // and 36 indices. The mesh may already hold earlier boxes, hence the offset; it has to
        // stay within 16 bits.
        const auto first = static_cast<uint16_t>(mesh.vertices.size());
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners) {
            const Vec3 p = centre + f.n * f.hn + f.a * (c[0] * f.ha) + f.b * (c[1] * f.hb);
            EmgVertexDesc vertex;
            vertex.position = {p.x, p.y, p.z};
            vertex.normal = {f.n.x, f.n.y, f.n.z};
            vertex.texCoord = {0.5f + 0.5f * c[0], 0.5f + 0.5f * c[1]};
            vertex.tangent = {f.a.x, f.a.y, f.a.z};
            vertex.blendIndices = {blend, 0, 0, 0};
            vertex.blendWeights = {1.0f, 0.0f, 0.0f};
            mesh.vertices.push_back(vertex);
        }
        // Corners 0, 1, 2 and 0, 2, 3 both run from a towards b, so the edge cross product of each
        // triangle points along the face normal. Changing the corner order would flip the winding.
        indices.insert(indices.end(), {first, static_cast<uint16_t>(first + 1), static_cast<uint16_t>(first + 2), first,
                                       static_cast<uint16_t>(first + 2), static_cast<uint16_t>(first + 3)});
    }
}

// The bone is both the joint where the box starts and the bone that the box follows.
struct Segment {
    const char* bone;
    const char* endAt;  // a bone whose joint ends the segment; null: along `direction`
    Vec3 direction;     // in the bone's own frame when endAt is null
    float halfWidth;
};

// A part made of the given segments, one submesh whose bone table lists
// their bones in order.
EmgDesc part(const char* name, const std::vector<Segment>& segments, const std::map<std::string, uint16_t>& index,
             const std::vector<Matrix4>& bindWorld) {
    EmgDesc mesh;
    mesh.vertexSize = 64;
    mesh.textureSets = {{0}};
    EmgSubmeshDesc submesh;
    submesh.name = name;
    for (const Segment& s : segments) {
        // Throws std::out_of_range when the skeleton has no bone of that name.
        const uint16_t bone = index.at(s.bone);
        const Matrix4& world = bindWorld[bone];
        const Vec3 start = world.origin();
        const Vec3 end = s.endAt ? bindWorld[index.at(s.endAt)].origin() : transformPoint(s.direction, world);
        // The table's size before the push is the slot this bone is about to take: l_hand, third
        // in the arms, gets blend index 2. The push must therefore come after this call.
        addBox(mesh, submesh.indices, start, end, s.halfWidth, static_cast<uint8_t>(submesh.bones.size()));
        submesh.bones.push_back(bone);
    }
    mesh.submeshes.push_back(submesh);
    return mesh;
}

// Every box face maps the whole texture, so the two-pixel border shows up as an outline around
// each face.
Bytes skinTexture() {
    constexpr uint32_t kSize = 32;
    std::vector<uint32_t> pixels(kSize * kSize);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
            pixels[y * kSize + x] = (x < 2 || y < 2 || x >= kSize - 2 || y >= kSize - 2) ? 0xFF402060 : 0xFFC090E0;
    return writeDdsArgb(kSize, kSize, pixels);
}

}  // namespace

void writeDemoCharacter(const std::filesystem::path& dir, EndianMode mode, std::vector<std::string>& files) {
    const SkeletonDesc skeleton = dancerModelSkeleton();
    std::map<std::string, uint16_t> index;
    std::vector<Matrix4> bindWorld;
    for (size_t i = 0; i < skeleton.bones.size(); ++i) {
        const SkeletonBone& b = skeleton.bones[i];
        index[b.name] = static_cast<uint16_t>(i);
        const Matrix4 local = Matrix4::fromRows(b.bindMatrix.data());
        // A parent index that is not below i marks a root, whose local matrix already is its world
        // matrix. The local matrix stands on the left of the product, and the order matters.
        bindWorld.push_back(b.parent < i ? local * bindWorld[b.parent] : local);  // parents come first
    }
    const Vec3 alongX{1, 0, 0};
    const EmgDesc body = part("body",
                              {{"hips", "spine", {}, 0.14f},
                               {"spine", "spine_mid", {}, 0.13f},
                               {"spine_mid", "chest", {}, 0.14f},
                               {"chest", "neck", {}, 0.17f},
                               {"neck", "head", {}, 0.05f},
                               {"head", nullptr, {0, 0.22f, 0}, 0.1f}},
                              index, bindWorld);
    const EmgDesc arms = part("arms",
                              {{"l_arm", "l_forearm", {}, 0.05f},
                               {"l_forearm", "l_hand", {}, 0.04f},
                               {"l_hand", nullptr, alongX * 0.1f, 0.035f},
                               {"r_arm", "r_forearm", {}, 0.05f},
                               {"r_forearm", "r_hand", {}, 0.04f},
                               {"r_hand", nullptr, alongX * 0.1f, 0.035f}},
                              index, bindWorld);
    const EmgDesc legs = part("legs",
                              {{"l_thigh", "l_shin", {}, 0.07f},
                               {"l_shin", "l_foot", {}, 0.055f},
                               {"l_foot", nullptr, alongX * 0.15f, 0.04f},
                               {"r_thigh", "r_shin", {}, 0.07f},
                               {"r_shin", "r_foot", {}, 0.055f},
                               {"r_foot", nullptr, alongX * 0.15f, 0.04f}},
                              index, bindWorld);
    // Blend indices are local to a part: 0 means hips in the body but l_arm in the arms. The bone
    // tables lead from them to the skeleton written here.
    put(dir / "dancer_01.obj.emo",
        writeEmo(mode, {writeEmg(mode, body), writeEmg(mode, arms), writeEmg(mode, legs)},
                 writeSkeletonSection(mode, skeleton)),
        files);
    put(dir / "dancer.obj.ema", writeDancerEma(mode), files);
    put(dir / "dancer.col.emb", writeEmb(mode, {{skinTexture(), std::string("dancer_skin.dds")}}), files);
}

}  // namespace tavox
