// The parts: vertex attributes, triangles, skin weights, materials.

#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <utility>

#include "gltf/builder.h"
#include "model/strips.h"

namespace tavox::gltf {

namespace {

float floatAt(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// A direction of unit length, as glTF wants normals and tangents: kept as
// it is when it is within a thousandth of unit length, else scaled to it;
// one of zero length or not finite becomes `fallback`.
void unitOr(float v[3], const float fallback[3]) {
    const double l2 = double{v[0]} * v[0] + double{v[1]} * v[1] + double{v[2]} * v[2];
    if (std::fabs(l2 - 1) <= 1e-3) return;  // |l - 1| about half that: within a thousandth
    const double l = std::sqrt(l2);
    if (!std::isfinite(l) || l == 0) {
        std::memcpy(v, fallback, 3 * sizeof(float));
        return;
    }
    for (int k = 0; k < 3; ++k) v[k] = static_cast<float>(v[k] / l);
}

// Triangles of a submesh in glTF's winding (the game's reversed), without
// degenerate ones and without those naming vertices the mesh lacks.
void triangles(const EmgMesh& mesh, const EmgSubmesh& submesh, std::vector<uint32_t>& out) {
    out.clear();
    out.reserve(mesh.strips ? 3 * submesh.indices.size() : submesh.indices.size());
    const uint32_t count = mesh.vertexCount;
    const auto add = [&](uint32_t a, uint32_t b, uint32_t c) {
        if (a == b || b == c || a == c || a >= count || b >= count || c >= count) return;
        out.push_back(a);
        out.push_back(c);
        out.push_back(b);
    };
    const std::vector<uint16_t>& idx = submesh.indices;
    if (!mesh.strips) {
        for (size_t i = 0; i + 2 < idx.size(); i += 3) add(idx[i], idx[i + 1], idx[i + 2]);
        return;
    }
    forEachStripFace(idx, add);
}

// Whether the float sum of the weights that are not 0, added in order as
// the validator adds them, lies within its tolerance of 1.
bool weightsSumToOne(const float w[4]) {
    float sum = 0;
    int used = 0;
    for (int k = 0; k < 4; ++k)
        if (w[k] != 0) {
            sum += w[k];
            ++used;
        }
    return std::fabs(double{sum} - 1.0) <= 2e-7 * used;
}

// One vertex's joints and weights: blend index k names entry k of the
// bone table, whose bone is the joint. The fourth weight is 1 - the other
// three (as the game's programs take it); weights that are negative or not
// numbers count as 0, a joint of weight 0 is 0, two slots of the same joint
// are one, and weights that do not add up to 1 are scaled to.
void skinVertex(const uint8_t* indices, const float weights3[3], const std::vector<uint16_t>& table,
                const std::vector<int>& jointOfBone, uint16_t joints[4], float w[4]) {
    w[0] = weights3[0];
    w[1] = weights3[1];
    w[2] = weights3[2];
    w[3] = 1.0f - w[0] - w[1] - w[2];
    for (int k = 0; k < 4; ++k) {
        if (!(w[k] > 0) || !std::isfinite(w[k])) w[k] = 0;
        int joint = 0;
        if (indices[k] < table.size()) {
            const uint16_t bone = table[indices[k]];
            if (bone < jointOfBone.size() && jointOfBone[bone] >= 0) joint = jointOfBone[bone];
        }
        joints[k] = w[k] != 0 ? static_cast<uint16_t>(joint) : 0;
    }
    for (int k = 1; k < 4; ++k) {
        if (w[k] == 0) continue;
        for (int e = 0; e < k; ++e)
            if (w[e] != 0 && joints[e] == joints[k]) {
                w[e] += w[k];
                w[k] = 0;
                joints[k] = 0;
                break;
            }
    }
    if (weightsSumToOne(w)) return;
    double sum = 0;
    for (int k = 0; k < 4; ++k) sum += w[k];
    if (!(sum > 0) || !std::isfinite(sum)) {
        w[0] = 1, w[1] = w[2] = w[3] = 0;
        joints[1] = joints[2] = joints[3] = 0;
        return;
    }
    for (int k = 0; k < 4; ++k) w[k] = static_cast<float>(w[k] / sum);
    if (weightsSumToOne(w)) return;
    // Rounding still shows: the largest weight takes up the rest.
    int big = 0;
    for (int k = 1; k < 4; ++k)
        if (w[k] > w[big]) big = k;
    float rest = 1.0f;
    for (int k = 0; k < 4; ++k)
        if (k != big) rest -= w[k];
    w[big] = rest;
}

}  // namespace

std::string partName(const EmgMesh& mesh, size_t index) {
    std::string name;
    for (const EmgSubmesh& s : mesh.submeshes) {
        if (s.name.empty()) continue;
        if (!name.empty()) name += '+';
        name += s.name;
    }
    return name.empty() ? "part " + std::to_string(index + 1) : name;
}

std::string submeshName(const EmgMesh& mesh, size_t index) {
    const std::string& name = mesh.submeshes[index].name;
    return name.empty() ? "submesh " + std::to_string(index + 1) : name;
}

namespace {

// The colour texture and normal map of a submesh, as the model view picks
// them: numbers into the lists, -1 for none.
std::pair<long, long> texturesOf(const EmgMesh& mesh, const EmgSubmesh& submesh, size_t colourCount,
                                 size_t normalCount, bool uv, bool tangents) {
    long colour = -1, normal = -1;
    if (!uv || submesh.textureSetIndex >= mesh.textureSets.size()) return {colour, normal};
    const EmgTextureSet& set = mesh.textureSets[submesh.textureSetIndex];
    if (set.textureIndex0 < colourCount) colour = set.textureIndex0;
    // Normal-map numbers count on after the colour textures.
    const size_t at = size_t{set.textureIndex1} - colourCount;
    if (tangents && set.textureIndex1 != kNoTexture && at < normalCount) normal = static_cast<long>(at);
    return {colour, normal};
}

struct Format {
    EmgVertexLayout layout;
    bool uv = false, normals = false, tangents = false, colours = false, skinnable = false;
};

Format formatOf(uint32_t vertexSize) {
    Format f;
    f.layout = emgVertexLayout(vertexSize);
    const EmgVertexLayout& l = f.layout;
    f.uv = l.known && l.texCoord >= 0;
    f.normals = l.known && l.normal >= 0;
    f.tangents = f.normals && l.tangent >= 0;
    f.colours = l.known && l.colour >= 0;
    f.skinnable = l.known && l.blendIndices >= 0 && l.blendWeights >= 0;
    return f;
}

class Materials {
public:
    Materials(Builder& b, const Source& source) : b_(b), source_(source) {}

    // The material of a submesh: named after it, so that the submesh is
    // found again by its material's name when the model comes back.
    int of(const std::string& submesh, long colour, long normal) {
        if (colour >= 0 && source_.colourTextures[static_cast<size_t>(colour)].png.empty()) colour = -1;
        if (normal >= 0 && source_.normalTextures[static_cast<size_t>(normal)].png.empty()) normal = -1;
        const auto key = std::make_tuple(submesh, colour, normal);
        auto found = byKey_.find(key);
        if (found != byKey_.end()) return found->second;
        Material m;
        if (colour >= 0) m.colourTexture = picture(false, static_cast<size_t>(colour));
        if (normal >= 0) m.normalTexture = picture(true, static_cast<size_t>(normal));
        m.name = submesh;
        const int index = static_cast<int>(b_.materials.size());
        b_.materials.push_back(std::move(m));
        byKey_.emplace(key, index);
        return index;
    }

private:
    int picture(bool normal, size_t index) {
        for (size_t i = 0; i < b_.pictures.size(); ++i)
            if (b_.pictures[i].normal == normal && b_.pictures[i].index == index) return static_cast<int>(i);
        b_.pictures.push_back({normal, index});
        return static_cast<int>(b_.pictures.size() - 1);
    }

    Builder& b_;
    const Source& source_;
    std::map<std::tuple<std::string, long, long>, int> byKey_;
};

}  // namespace

TextureUse texturesUsed(const std::vector<MeshPart>& parts, size_t colourCount, size_t normalCount) {
    TextureUse use;
    use.colour.assign(colourCount, false);
    use.normal.assign(normalCount, false);
    for (const MeshPart& part : parts) {
        if (!part.mesh) continue;
        const Format f = formatOf(part.mesh->vertexSize);
        for (const EmgSubmesh& s : part.mesh->submeshes) {
            const auto [c, n] = texturesOf(*part.mesh, s, colourCount, normalCount, f.uv, f.tangents);
            if (c >= 0) use.colour[static_cast<size_t>(c)] = true;
            if (n >= 0) use.normal[static_cast<size_t>(n)] = true;
        }
    }
    return use;
}

namespace {

// The vertices a part is written with. Submeshes that share a bone table
// share their vertices; a vertex that submeshes with different tables use
// is written once for each table (its joints differ), the copies after the
// first appended after the part's own vertices.
struct Expansion {
    std::vector<uint32_t> source;  // per written vertex: the mesh's vertex
    std::vector<uint32_t> table;   // per written vertex: its bone table (an index into `tables`)
    std::vector<const std::vector<uint16_t>*> tables;
};

void expand(const EmgMesh& mesh, const std::vector<size_t>& submeshOf, std::vector<std::vector<uint32_t>>& lists,
            bool skinned, Expansion& e) {
    const uint32_t count = mesh.vertexCount;
    e.source.resize(count);
    for (uint32_t i = 0; i < count; ++i) e.source[i] = i;
    e.table.assign(count, 0);
    e.tables.clear();
    std::vector<uint32_t> tableOfList(lists.size(), 0);
    if (skinned) {
        for (size_t l = 0; l < lists.size(); ++l) {
            const std::vector<uint16_t>& bones = mesh.submeshes[submeshOf[l]].bones;
            size_t t = 0;
            while (t < e.tables.size() && *e.tables[t] != bones) ++t;
            if (t == e.tables.size()) e.tables.push_back(&bones);
            tableOfList[l] = static_cast<uint32_t>(t);
        }
    }
    if (e.tables.size() <= 1) return;  // one table: every vertex once, as it is
    constexpr uint32_t kFree = 0xFFFFFFFFu;
    std::vector<uint32_t> owner(count, kFree);  // the table that has the vertex's own slot
    std::vector<uint32_t> copy(count, kFree);   // the current table's slot of a vertex
    std::vector<uint32_t> touched;
    for (uint32_t t = 0; t < e.tables.size(); ++t) {
        for (uint32_t v : touched) copy[v] = kFree;
        touched.clear();
        for (size_t l = 0; l < lists.size(); ++l) {
            if (tableOfList[l] != t) continue;
            for (uint32_t& index : lists[l]) {
                const uint32_t v = index;
                if (copy[v] == kFree) {
                    if (owner[v] == kFree) {
                        owner[v] = t;
                        copy[v] = v;
                        e.table[v] = t;
                    } else {
                        copy[v] = static_cast<uint32_t>(e.source.size());
                        e.source.push_back(v);
                        e.table.push_back(t);
                    }
                    touched.push_back(v);
                }
                index = copy[v];
            }
        }
    }
}

void attachNode(Builder& b, const SkeletonNodes& skeleton, Node&& node, bool atRoot) {
    const auto index = static_cast<uint32_t>(b.nodes.size());
    if (!atRoot && skeleton.modelNode >= 0)
        b.nodes[static_cast<size_t>(skeleton.modelNode)].children.push_back(index);
    else
        b.sceneNodes.push_back(index);
    b.nodes.push_back(std::move(node));
}

}  // namespace

bool addParts(Builder& b, const Source& source, const SkeletonNodes& skeleton, int skin, std::string& error) {
    Materials materials(b, source);
    // Skeleton bone number -> joint: the model's bones, in their order.
    std::vector<int> jointOfBone;
    if (skin >= 0 && source.skeleton) {
        int joint = 0;
        for (const auto& [index, bone] : source.skeleton->bones) {
            if (index >= jointOfBone.size()) jointOfBone.resize(size_t{index} + 1, -1);
            jointOfBone[index] = joint++;
        }
    }
    const bool wideJoints = skeleton.node.size() > 256;

    std::vector<uint32_t> tri;
    std::vector<std::vector<uint32_t>> lists;
    std::vector<size_t> submeshOf;
    Expansion e;
    for (size_t p = 0; p < source.parts.size(); ++p) {
        if (!source.parts[p].mesh) continue;
        const EmgMesh& mesh = *source.parts[p].mesh;
        const Format f = formatOf(mesh.vertexSize);
        const size_t size = mesh.vertexSize;
        if (mesh.vertices.size() < size_t{mesh.vertexCount} * size) {
            error = kNotANumber;
            return false;
        }
        const uint8_t* bytes = mesh.vertices.data();

        Node node;
        node.name = partName(mesh, p);
        node.hidden = source.parts[p].hidden;

        // The primitives' triangles first: a part without any gets no mesh.
        lists.clear();
        submeshOf.clear();
        for (size_t s = 0; s < mesh.submeshes.size(); ++s) {
            triangles(mesh, mesh.submeshes[s], tri);
            if (tri.empty()) continue;
            lists.push_back(std::move(tri));
            tri = {};
            submeshOf.push_back(s);
        }
        if (lists.empty() || mesh.vertexCount == 0) {
            attachNode(b, skeleton, std::move(node), false);
            continue;
        }
        const bool skinned = skin >= 0 && f.skinnable;
        expand(mesh, submeshOf, lists, skinned, e);
        const auto count = static_cast<uint32_t>(e.source.size());
        const auto vertex = [&](uint32_t i) { return bytes + size_t{e.source[i]} * size; };

        std::vector<Attribute> shared;
        {
            float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
            uint32_t a;
            float* pos = b.newAccessor<float>(a, kArrayBuffer, kFloat, count, 3, "VEC3");
            for (uint32_t i = 0; i < count; ++i) {
                float xyz[3] = {0, 0, 0};
                if (size >= 12) {
                    std::memcpy(xyz, vertex(i), 12);
                } else {
                    uint8_t raw[12] = {};
                    if (size > 0) std::memcpy(raw, vertex(i), size);
                    std::memcpy(xyz, raw, 12);
                }
                xyz[2] = -xyz[2];
                for (int k = 0; k < 3; ++k) {
                    if (!std::isfinite(xyz[k])) {
                        error = kNotANumber;
                        return false;
                    }
                    xyz[k] += 0.0f;
                    if (i == 0 || xyz[k] < lo[k]) lo[k] = xyz[k];
                    if (i == 0 || xyz[k] > hi[k]) hi[k] = xyz[k];
                }
                std::memcpy(pos + 3 * size_t{i}, xyz, sizeof xyz);
            }
            b.accessors[a].min.assign(lo, lo + 3);
            b.accessors[a].max.assign(hi, hi + 3);
            shared.push_back({"POSITION", a});
        }
        if (f.normals) {
            static const float kUp[3] = {0, 1, 0};
            uint32_t a;
            float* out = b.newAccessor<float>(a, kArrayBuffer, kFloat, count, 3, "VEC3");
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* v = vertex(i) + f.layout.normal;
                float n[3] = {floatAt(v), floatAt(v + 4), floatAt(v + 8)};
                unitOr(n, kUp);
                n[2] = -n[2] + 0.0f;
                std::memcpy(out + 3 * size_t{i}, n, sizeof n);
            }
            shared.push_back({"NORMAL", a});
        }
        if (f.tangents) {
            // The game's programs take the binormal as normal x tangent; in
            // the mirrored space that is glTF's bitangent with w = -1.
            static const float kAlongX[3] = {1, 0, 0};
            uint32_t a;
            float* out = b.newAccessor<float>(a, kArrayBuffer, kFloat, count, 4, "VEC4");
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* v = vertex(i) + f.layout.tangent;
                float t[3] = {floatAt(v), floatAt(v + 4), floatAt(v + 8)};
                unitOr(t, kAlongX);
                const float w[4] = {t[0], t[1], -t[2] + 0.0f, -1.0f};
                std::memcpy(out + 4 * size_t{i}, w, sizeof w);
            }
            shared.push_back({"TANGENT", a});
        }
        if (f.uv) {
            uint32_t a;
            float* out = b.newAccessor<float>(a, kArrayBuffer, kFloat, count, 2, "VEC2");
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* v = vertex(i) + f.layout.texCoord;
                for (int k = 0; k < 2; ++k) {
                    const float c = floatAt(v + 4 * k);
                    out[2 * size_t{i} + static_cast<size_t>(k)] = std::isfinite(c) ? c : 0.0f;
                }
            }
            shared.push_back({"TEXCOORD_0", a});
        }
        if (f.colours) {
            uint32_t a;
            uint8_t* rgba = b.newAccessor<uint8_t>(a, kArrayBuffer, kUnsignedByte, count, 4, "VEC4");
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t argb;
                std::memcpy(&argb, vertex(i) + f.layout.colour, 4);
                uint8_t* c = rgba + 4 * size_t{i};
                c[0] = static_cast<uint8_t>(argb >> 16);
                c[1] = static_cast<uint8_t>(argb >> 8);
                c[2] = static_cast<uint8_t>(argb);
                c[3] = static_cast<uint8_t>(argb >> 24);
            }
            b.accessors[a].normalized = true;
            shared.push_back({"COLOR_0", a});
        }
        if (skinned) {
            static const std::vector<uint16_t> kNoTable;
            uint32_t ja, wa;
            if (wideJoints)
                b.newAccessor<uint16_t>(ja, kArrayBuffer, kUnsignedShort, count, 4, "VEC4");
            else
                b.newAccessor<uint8_t>(ja, kArrayBuffer, kUnsignedByte, count, 4, "VEC4");
            float* weights = b.newAccessor<float>(wa, kArrayBuffer, kFloat, count, 4, "VEC4");
            uint8_t* joints = b.buffer.data() + b.views[b.accessors[ja].view].offset;
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* v = vertex(i);
                const float w3[3] = {floatAt(v + f.layout.blendWeights), floatAt(v + f.layout.blendWeights + 4),
                                     floatAt(v + f.layout.blendWeights + 8)};
                const std::vector<uint16_t>& table = e.tables.empty() ? kNoTable : *e.tables[e.table[i]];
                uint16_t j[4];
                skinVertex(v + f.layout.blendIndices, w3, table, jointOfBone, j, weights + 4 * size_t{i});
                if (wideJoints) {
                    std::memcpy(joints + 8 * size_t{i}, j, sizeof j);
                } else {
                    for (int k = 0; k < 4; ++k) joints[4 * size_t{i} + static_cast<size_t>(k)] = static_cast<uint8_t>(j[k]);
                }
            }
            shared.push_back({"JOINTS_0", ja});
            shared.push_back({"WEIGHTS_0", wa});
        }

        Mesh m;
        m.name = node.name;
        const bool wideIndices = count > 65535;
        for (size_t l = 0; l < lists.size(); ++l) {
            const EmgSubmesh& submesh = mesh.submeshes[submeshOf[l]];
            Primitive prim;
            prim.attributes = shared;
            const std::vector<uint32_t>& list = lists[l];
            const auto n = static_cast<uint32_t>(list.size());
            if (wideIndices) {
                uint32_t* out = b.newAccessor<uint32_t>(prim.indices, kElementArrayBuffer, kUnsignedInt, n, 1, "SCALAR");
                if (!list.empty()) std::memcpy(out, list.data(), list.size() * 4);
            } else {
                uint16_t* out = b.newAccessor<uint16_t>(prim.indices, kElementArrayBuffer, kUnsignedShort, n, 1, "SCALAR");
                for (size_t k = 0; k < list.size(); ++k) out[k] = static_cast<uint16_t>(list[k]);
            }
            const auto [colour, normal] = texturesOf(mesh, submesh, source.colourTextures.size(),
                                                     source.normalTextures.size(), f.uv, f.tangents);
            prim.material = materials.of(submeshName(mesh, submeshOf[l]), colour, normal);
            m.primitives.push_back(std::move(prim));
        }
        node.mesh = static_cast<int>(b.meshes.size());
        b.meshes.push_back(std::move(m));
        // A skinned mesh sits at the root, without a transform of its own.
        if (skinned) node.skin = skin;
        attachNode(b, skeleton, std::move(node), skinned);
    }
    return true;
}

}  // namespace tavox::gltf
