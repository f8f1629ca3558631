// Reading glTF models with tinygltf, every accessor checked against its
// buffer before a value is read.

#include "gltf/import.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <cstring>
#include <limits>
#include <map>
#include <thread>
#include <type_traits>

namespace tavox::gltf {

namespace {

// Carries the reason a model cannot be read up to readModel, which turns it into the result's
// error. It is no std::exception, so a handler for those lets it pass.
struct Refusal {
    std::string why;
};

[[noreturn]] void refuse(std::string why) { throw Refusal{std::move(why)}; }

// The endings must be given in lower case; the name's ASCII letters are lowered first, so
// "Skin.PNG" matches ".png".
bool endsWithAny(const std::string& name, std::initializer_list<const char*> endings) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const char* e : endings) {
        const size_t n = std::strlen(e);
        if (lower.size() >= n && lower.compare(lower.size() - n, n, e) == 0) return true;
    }
    return false;
}

// Pictures are never read: a model's meshes do not need them.
bool isPicture(const std::string& uri) { return endsWithAny(uri, {".png", ".jpg", ".jpeg", ".ktx2", ".webp", ".dds"}); }

// What tinygltf hands back to the callbacks as `user`. It borrows the reader and must live until
// loading is over.
struct Io {
    const ResourceReader* reader = nullptr;
};

bool fileExists(const std::string& path, void* user) {
    const Io* io = static_cast<const Io*>(user);
    // Nothing is looked up: with a reader set, any name but a picture's gets a yes here, and a
    // missing file shows only when readWholeFile fails.
    return io->reader && *io->reader && !isPicture(path);
}

std::string expandPath(const std::string& path, void*) { return path; }

bool readWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
    const Io* io = static_cast<const Io*>(user);
    if (!io->reader || !*io->reader || isPicture(path) || !(*io->reader)(path, *out)) {
        if (err) *err += "no file " + path + "\n";
        return false;
    }
    return true;
}

bool writeWholeFile(std::string*, const std::string&, const std::vector<unsigned char>&, void*) { return false; }

bool skipPicture(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
    // Success without touching the image lets loading go on, so a picture inside the file is
    // neither decoded nor a reason to fail.
    return true;
}

// One accessor's elements, checked against its view and buffer.
struct Elements {
    // Borrowed from the model's buffer, so it lasts as long as the model does; null when there are
    // no elements.
    const uint8_t* data = nullptr;
    size_t stride = 0;
    size_t count = 0;
    int components = 0;
    int componentType = 0;
    bool normalized = false;
};

// The bounds checks for accessor data sit here: after it returns, element i below `count` can be
// read at data + i * stride without another test. Whether the component type suits the purpose is
// left to the callers, and a failed check throws.
Elements elementsOf(const tinygltf::Model& m, int index, const std::string& what) {
    if (index < 0 || static_cast<size_t>(index) >= m.accessors.size()) refuse(what + " names an accessor that does not exist");
    const tinygltf::Accessor& a = m.accessors[static_cast<size_t>(index)];
    // A sparse accessor replaces some of its view's values, so reading the view alone would give
    // wrong ones.
    if (a.sparse.isSparse) refuse(what + ": sparse accessors are not read");
    Elements e;
    e.count = a.count;
    e.components = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(a.type));
    e.componentType = a.componentType;
    e.normalized = a.normalized;
    const int componentSize = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(a.componentType));
    if (e.components <= 0 || componentSize <= 0) refuse(what + " has an unknown type");
    // An empty accessor needs no view, so it returns before one is asked for, with null data that
    // loops over `count` never touch.
    if (e.count == 0) return e;
    if (a.bufferView < 0 || static_cast<size_t>(a.bufferView) >= m.bufferViews.size())
        refuse(what + " has no buffer view");
    const tinygltf::BufferView& v = m.bufferViews[static_cast<size_t>(a.bufferView)];
    if (v.buffer < 0 || static_cast<size_t>(v.buffer) >= m.buffers.size()) refuse(what + "'s view has no buffer");
    const std::vector<unsigned char>& buffer = m.buffers[static_cast<size_t>(v.buffer)].data;
    const uint64_t elementSize = uint64_t(e.components) * uint64_t(componentSize);
    e.stride = v.byteStride ? v.byteStride : elementSize;
    if (e.stride < elementSize) refuse(what + "'s elements overlap (stride " + std::to_string(e.stride) + ")");
    const uint64_t viewEnd = uint64_t(v.byteOffset) + uint64_t(v.byteLength);
    if (viewEnd > buffer.size() || viewEnd < v.byteOffset) refuse(what + "'s view runs past the end of its buffer");
    // The last element needs its own bytes but no full stride: 3 elements of 12 bytes at stride 16
    // need 2 * 16 + 12 = 44, not 48.
    const uint64_t need = uint64_t(a.byteOffset) + uint64_t(e.stride) * (uint64_t(e.count) - 1) + elementSize;
    // An element takes at least one byte, so a count above the view's length cannot fit. Testing
    // that first also catches counts so large that the product in `need` would wrap round.
    if (uint64_t(e.count) > v.byteLength || need > v.byteLength)
        refuse(what + " runs past the end of its view (" + std::to_string(e.count) + " elements)");
    e.data = buffer.data() + v.byteOffset + a.byteOffset;
    return e;
}

template <typename T>
T valueAt(const uint8_t* p) {
    T v;
    // Copied rather than read through a cast pointer, because offsets and strides can leave the
    // value unaligned for T.
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The elements' components as floats, `width` to an element, into `out`
// (already of the right size); one loop per component type.
template <typename T>
void convertComponents(const Elements& e, int width, bool normalized, float* out) {
    const size_t w = static_cast<size_t>(width);
    const auto value = [normalized](T x) -> float {
        if constexpr (std::is_same_v<T, float>) {
            return x;
        } else {
            if (!normalized) return static_cast<float>(x);
            constexpr float top = static_cast<float>(std::numeric_limits<T>::max());
            // Signed types have one value below -max: a byte of -128 gives -1.008 and is held at
            // -1, while 127 gives 1.
            if constexpr (std::is_signed_v<T>) return std::max(static_cast<float>(x) / top, -1.0f);
            return static_cast<float>(x) / top;
        }
    };
    if (e.count == 0) return;
    // Packed floats of the full width are copied in one block. A gap between elements or a missing
    // component would shift the values, so those take the loop below.
    if constexpr (std::is_same_v<T, float>)
        if (e.stride == w * sizeof(float) && static_cast<size_t>(e.components) == w) {
            std::memcpy(out, e.data, e.count * w * sizeof(float));
            return;
        }
    for (size_t i = 0; i < e.count; ++i) {
        const uint8_t* p = e.data + i * e.stride;
        // Elements are `width` apart in `out` even when they hold fewer components: RGB read at
        // width 4 writes 4 to 6 for element 1 and leaves the fill at 7.
        for (int k = 0; k < e.components; ++k) out[i * w + size_t(k)] = value(valueAt<T>(p + k * sizeof(T)));
    }
}

// One component as a float (normalised integers scaled as glTF says).
float floatComponent(const uint8_t* p, int type, bool normalized) {
    switch (type) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: return valueAt<float>(p);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return normalized ? p[0] / 255.0f : p[0];
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            const uint16_t u = valueAt<uint16_t>(p);
            return normalized ? u / 65535.0f : u;
        }
        case TINYGLTF_COMPONENT_TYPE_BYTE: {
            const auto b = static_cast<int8_t>(p[0]);
            return normalized ? std::max(b / 127.0f, -1.0f) : b;
        }
        case TINYGLTF_COMPONENT_TYPE_SHORT: {
            const int16_t h = valueAt<int16_t>(p);
            return normalized ? std::max(h / 32767.0f, -1.0f) : h;
        }
        default: return 0;
    }
}

// The component types glTF allows for values read as floats.
bool isFloatLike(int type) {
    return type == TINYGLTF_COMPONENT_TYPE_FLOAT || type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
           type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT || type == TINYGLTF_COMPONENT_TYPE_BYTE ||
           type == TINYGLTF_COMPONENT_TYPE_SHORT;
}

// A colour channel as a byte, nearest; what is not a number is 1.
uint8_t colourByte(float x) {
    // Tested before the clamp, since a NaN would pass through std::clamp; infinities become 1 as
    // well.
    const float c = std::clamp(std::isfinite(x) ? x : 1.0f, 0.0f, 1.0f) * 255.0f;
    // 0.5 gives 127.5 and so 128. The sum is in double so that a value just under a half is not
    // rounded up by the addition.
    return static_cast<uint8_t>(double{c} + 0.5);
}

// `width` floats per element (an element with fewer components, such as an
// RGB colour, gets `fill` for the rest).
std::vector<float> readFloats(const tinygltf::Model& m, int index, int width, const std::string& what,
                              float fill = 0.0f) {
    const Elements e = elementsOf(m, index, what);
    // A width of 4 accepts 3 or 4 components; widths of 2 and 3 accept exactly their own.
    if (e.components > width || e.components < std::min(width, 3))
        refuse(what + " has " + std::to_string(e.components) + " components, not " + std::to_string(width));
    std::vector<float> out;
    if (e.components == width)
        out.resize(e.count * size_t(width));  // every value is written below
    else
        out.assign(e.count * size_t(width), fill);
    switch (e.componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: convertComponents<float>(e, width, e.normalized, out.data()); break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: convertComponents<uint8_t>(e, width, e.normalized, out.data()); break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: convertComponents<uint16_t>(e, width, e.normalized, out.data()); break;
        case TINYGLTF_COMPONENT_TYPE_BYTE: convertComponents<int8_t>(e, width, e.normalized, out.data()); break;
        case TINYGLTF_COMPONENT_TYPE_SHORT: convertComponents<int16_t>(e, width, e.normalized, out.data()); break;
        default: refuse(what + " has a component type glTF does not allow for it");
    }
    return out;
}

template <typename T>
void copyUints(const Elements& e, uint32_t* out) {
    const size_t c = static_cast<size_t>(e.components);
    for (size_t i = 0; i < e.count; ++i) {
        const uint8_t* p = e.data + i * e.stride;
        for (size_t k = 0; k < c; ++k) out[i * c + k] = valueAt<T>(p + k * sizeof(T));
    }
}

// Unsigned integers (indices, joints), `components` per element.
std::vector<uint32_t> readUints(const tinygltf::Model& m, int index, int components, const std::string& what) {
    const Elements e = elementsOf(m, index, what);
    if (e.components != components) refuse(what + " has " + std::to_string(e.components) + " components");
    std::vector<uint32_t> out(e.count * size_t(components));
    switch (e.componentType) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: copyUints<uint8_t>(e, out.data()); break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: copyUints<uint16_t>(e, out.data()); break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: copyUints<uint32_t>(e, out.data()); break;
        default: refuse(what + " is not of unsigned integers");
    }
    return out;
}

int attribute(const tinygltf::Primitive& p, const std::string& name) {
    const auto found = p.attributes.find(name);
    return found == p.attributes.end() ? -1 : found->second;
}

// The accessors a primitive's vertices come from, which primitives that
// share them share (with the skin's size, which the joints are checked
// against).
using VertexKey = std::vector<int>;

VertexKey vertexKeyOf(const tinygltf::Primitive& p, size_t jointCount) {
    VertexKey key;
    // Each attribute keeps its own slot, with -1 when absent, so that different sets cannot give
    // the same key. POSITION 0 and NORMAL 1 without a skin give {0, 1, -1, -1, -1, 0}.
    for (const char* name : {"POSITION", "NORMAL", "TEXCOORD_0", "TANGENT", "COLOR_0"}) key.push_back(attribute(p, name));
    key.push_back(static_cast<int>(std::min<size_t>(jointCount, std::numeric_limits<int>::max())));
    if (jointCount > 0)
        for (int n = 0;; ++n) {
            const int j = attribute(p, "JOINTS_" + std::to_string(n));
            const int w = attribute(p, "WEIGHTS_" + std::to_string(n));
            // The walk must end where the one in readVertices does; an accessor read there but not
            // named here would let primitives with different influences share a list.
            if (j < 0 || w < 0) break;
            key.insert(key.end(), {j, w});
        }
    return key;
}

// POSITION sets the vertex count, and the other attributes that are read must have as many
// elements or the model is refused. An absent attribute leaves its list empty.
InVertices readVertices(const tinygltf::Model& m, const tinygltf::Primitive& p, size_t jointCount,
                        const std::string& where) {
    InVertices out;
    const int position = attribute(p, "POSITION");
    if (position < 0) refuse(where + " has no POSITION");
    out.positions = readFloats(m, position, 3, where + "'s POSITION");
    const size_t count = out.count();
    const auto sameCount = [&](const std::vector<float>& values, size_t width, const char* name) {
        if (values.size() != count * width)
            refuse(where + "'s " + name + " has " + std::to_string(values.size() / width) + " elements, POSITION " +
                   std::to_string(count));
    };
    if (int a = attribute(p, "NORMAL"); a >= 0) {
        out.normals = readFloats(m, a, 3, where + "'s NORMAL");
        sameCount(out.normals, 3, "NORMAL");
    }
    if (int a = attribute(p, "TEXCOORD_0"); a >= 0) {
        out.texCoords = readFloats(m, a, 2, where + "'s TEXCOORD_0");
        sameCount(out.texCoords, 2, "TEXCOORD_0");
    }
    if (int a = attribute(p, "TANGENT"); a >= 0) {
        out.tangents = readFloats(m, a, 4, where + "'s TANGENT");
        sameCount(out.tangents, 4, "TANGENT");
    }
    if (int a = attribute(p, "COLOR_0"); a >= 0) {
        const std::string what = where + "'s COLOR_0";
        const Elements e = elementsOf(m, a, what);
        if (e.components != 3 && e.components != 4) refuse(what + " has " + std::to_string(e.components) + " components");
        if (!isFloatLike(e.componentType)) refuse(what + " has a component type glTF does not allow for it");
        if (e.count != count)
            refuse(where + "'s COLOR_0 has " + std::to_string(e.count) + " elements, POSITION " + std::to_string(count));
        out.colours.resize(count);
        const int size = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(e.componentType));
        for (size_t v = 0; v < count; ++v) {
            const uint8_t* at = e.data + v * e.stride;
            for (int k = 0; k < 4; ++k) {
                // A colour without alpha gets 1.0, so the fourth byte is 255.
                const float x = k < e.components ? floatComponent(at + k * size, e.componentType, e.normalized) : 1.0f;
                out.colours[v][static_cast<size_t>(k)] = colourByte(x);
            }
        }
    }
    // Influences from every set, the four strongest kept.
    if (jointCount > 0 && attribute(p, "JOINTS_0") >= 0) {
        std::vector<std::pair<Elements, Elements>> sets;  // joints, weights
        for (int n = 0;; ++n) {
            const int j = attribute(p, "JOINTS_" + std::to_string(n));
            const int w = attribute(p, "WEIGHTS_" + std::to_string(n));
            // Sets count up from 0 without gaps, so the first missing half of a pair ends the
            // search. JOINTS_0 without WEIGHTS_0 leaves no set, and the vertices then get four
            // zero weights.
            if (j < 0 || w < 0) break;
            const std::string joints = where + "'s JOINTS_" + std::to_string(n);
            const std::string weights = where + "'s WEIGHTS_" + std::to_string(n);
            const Elements je = elementsOf(m, j, joints), we = elementsOf(m, w, weights);
            if (je.components != 4) refuse(joints + " has " + std::to_string(je.components) + " components");
            if (je.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
                je.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
                je.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
                refuse(joints + " is not of unsigned integers");
            if (we.components != 3 && we.components != 4)
                refuse(weights + " has " + std::to_string(we.components) + " components, not 4");
            if (!isFloatLike(we.componentType)) refuse(weights + " has a component type glTF does not allow for it");
            if (je.count != count || we.count != count)
                refuse(where + "'s JOINTS_" + std::to_string(n) + " or WEIGHTS_" + std::to_string(n) +
                       " has not one element per vertex");
            sets.emplace_back(je, we);
        }
        out.joints.resize(count);
        out.weights.resize(count);
        // Four places a set is the most joints one vertex can name, so `n` cannot run past the
        // end. The list is reused from vertex to vertex; entries from `n` on are stale.
        std::vector<std::pair<float, uint32_t>> found(4 * sets.size());
        for (size_t v = 0; v < count; ++v) {
            size_t n = 0;
            for (const auto& [je, we] : sets) {
                const uint8_t* joints = je.data + v * je.stride;
                const uint8_t* weights = we.data + v * we.stride;
                const int weightSize = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(we.componentType));
                for (int k = 0; k < 4; ++k) {
                    const float w =
                        k < we.components ? floatComponent(weights + k * weightSize, we.componentType, we.normalized) : 0;
                    // Written as !(w > 0) so that NaN is dropped too. Slots without weight go
                    // before their joint is looked at, so a meaningless joint number in an unused
                    // slot does not refuse the model.
                    if (!(w > 0) || !std::isfinite(w)) continue;
                    uint32_t joint = 0;
                    switch (je.componentType) {
                        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: joint = joints[k]; break;
                        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: joint = valueAt<uint16_t>(joints + 2 * k); break;
                        default: joint = valueAt<uint32_t>(joints + 4 * k); break;
                    }
                    if (joint >= jointCount)
                        refuse(where + ": vertex " + std::to_string(v) + " is weighted to joint " +
                               std::to_string(joint) + ", which its skin does not have");
                    // A joint named twice adds up to one influence: 0.3 and 0.2 on joint 5 become
                    // 0.5. Kept apart, they would take two of the four places.
                    size_t same = 0;
                    while (same < n && found[same].second != joint) ++same;
                    if (same < n)
                        found[same].first += w;
                    else
                        found[n++] = {w, joint};
                }
            }
            // Strongest first, the lower joint first between equals.
            const auto before = [](const std::pair<float, uint32_t>& a, const std::pair<float, uint32_t>& b) {
                // The tie rule keeps equal weights in one fixed order, so which of them survive
                // the cut does not hang on the order they are listed in.
                return a.first != b.first ? a.first > b.first : a.second < b.second;
            };
            for (size_t i = 1; i < n; ++i)
                for (size_t j = i; j > 0 && before(found[j], found[j - 1]); --j) std::swap(found[j], found[j - 1]);
            for (size_t k = 0; k < 4; ++k) {
                out.joints[v][k] = k < n ? static_cast<uint16_t>(found[k].second) : 0;
                // The kept weights stand as read, without scaling to a sum of 1; places past `n`
                // get joint 0 and weight 0.
                out.weights[v][k] = k < n ? found[k].first : 0;
            }
        }
    }
    return out;
}

// Vertex lists by the accessors they come from; `error` is what reading
// one threw, thrown again where the reading in order meets it.
struct CachedVertices {
    // Both empty means not read yet; otherwise one of the two is set. The list is const because
    // several primitives may hold it.
    std::shared_ptr<const InVertices> vertices;
    std::exception_ptr error;
};
using VertexCache = std::map<VertexKey, CachedVertices>;

// Reads every vertex list the meshes' primitives name, side by side, into
// `cache` (nothing when there is only one: the reading in order does it).
void readVertexListsAhead(const tinygltf::Model& m, VertexCache& cache) {
    struct Ahead {
        const tinygltf::Primitive* primitive;
        size_t jointCount;
        std::string where;
        // Points into the cache. std::map leaves its elements where they are when others are
        // added, so it stays valid while the cache grows.
        CachedVertices* into;
    };
    std::vector<Ahead> lists;
    for (const tinygltf::Node& node : m.nodes) {
        // A bad mesh or skin number is passed over here and refused by readModel, which meets the
        // nodes in order.
        if (node.mesh < 0 || static_cast<size_t>(node.mesh) >= m.meshes.size()) continue;
        const tinygltf::Mesh& mesh = m.meshes[static_cast<size_t>(node.mesh)];
        const bool skinned = node.skin >= 0 && static_cast<size_t>(node.skin) < m.skins.size();
        const size_t jointCount = skinned ? m.skins[static_cast<size_t>(node.skin)].joints.size() : 0;
        // Must read like the text readModel makes, because an error stored here is shown from
        // there.
        const std::string where = "mesh \"" + (!node.name.empty() ? node.name : mesh.name) + "\"";
        for (size_t p = 0; p < mesh.primitives.size(); ++p) {
            const auto [at, added] = cache.try_emplace(vertexKeyOf(mesh.primitives[p], jointCount));
            if (added)
                lists.push_back({&mesh.primitives[p], jointCount, where + " primitive " + std::to_string(p), &at->second});
        }
    }
    if (lists.size() < 2) {
        cache.clear();
        return;
    }
    std::atomic<size_t> next{0};
    const auto work = [&] {
        // fetch_add gives each list to one thread, so each cache entry has a single writer and
        // needs no lock. No thread adds entries to the map during this.
        for (size_t i; (i = next.fetch_add(1)) < lists.size();) {
            const Ahead& a = lists[i];
            try {
                a.into->vertices = std::make_shared<const InVertices>(readVertices(m, *a.primitive, a.jointCount, a.where));
            } catch (...) {
                // An exception leaving a thread's function would end the program, so it is kept
                // for readPrimitive to rethrow.
                a.into->error = std::current_exception();
            }
        }
    };
    // hardware_concurrency may return 0, hence the 1. The calling thread works too: 10 lists on 8
    // cores start 7 threads.
    const size_t threads = std::min<size_t>(lists.size(), std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
}

InPrimitive readPrimitive(const tinygltf::Model& m, const tinygltf::Primitive& p, size_t jointCount,
                          const std::string& where, VertexCache& cache) {
    InPrimitive out;
    if (p.material >= 0 && static_cast<size_t>(p.material) < m.materials.size())
        out.material = m.materials[static_cast<size_t>(p.material)].name;
    CachedVertices& cached = cache[vertexKeyOf(p, jointCount)];
    // Thrown here, the error that reaches the user is that of the first bad primitive in node
    // order, whichever thread failed first.
    if (cached.error) std::rethrow_exception(cached.error);
    if (!cached.vertices) cached.vertices = std::make_shared<const InVertices>(readVertices(m, p, jointCount, where));
    out.vertices = cached.vertices;
    const size_t count = out.vertexCount();
    // Triangles.
    std::vector<uint32_t> indices;
    if (p.indices >= 0) {
        indices = readUints(m, p.indices, 1, where + "'s indices");
    } else {
        indices.resize(count);
        for (size_t i = 0; i < count; ++i) indices[i] = static_cast<uint32_t>(i);
    }
    // Checked before any triangle is made, so the numbers in `triangles` are below the vertex
    // count. Leftover indices and those of points and lines are checked too.
    for (uint32_t i : indices)
        if (i >= count)
            refuse(where + " names vertex " + std::to_string(i) + " of " + std::to_string(count));
    const int mode = p.mode < 0 ? TINYGLTF_MODE_TRIANGLES : p.mode;
    std::vector<uint32_t>& t = out.triangles;
    if (mode == TINYGLTF_MODE_TRIANGLES) {
        t = std::move(indices);
        // One or two indices left over make no triangle: 7 become 6.
        t.resize(t.size() / 3 * 3);
    } else if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
        // Odd triangles of a strip run the other way round, so their first two corners are
        // swapped: 0 1 2 3 gives (0, 1, 2) and (2, 1, 3).
        for (size_t i = 2; i < indices.size(); ++i) {
            if (i % 2 == 0)
                t.insert(t.end(), {indices[i - 2], indices[i - 1], indices[i]});
            else
                t.insert(t.end(), {indices[i - 1], indices[i - 2], indices[i]});
        }
    } else if (mode == TINYGLTF_MODE_TRIANGLE_FAN) {
        // 0 1 2 3 gives (1, 2, 0) and (2, 3, 0), which turn the same way as (0, 1, 2) and (0, 2,
        // 3).
        for (size_t i = 2; i < indices.size(); ++i) t.insert(t.end(), {indices[i - 1], indices[i], indices[0]});
    }
    // Points and lines make no faces.
    return out;
}

}  // namespace

// Works in two stages: tinygltf parses the file and fetches its buffers, then the nodes are walked
// and their meshes copied into the result. Node transforms are not applied, so vertices stay in
// the mesh's own space. A reported failure gives `ok` false, a message and no meshes.
ReadResult readModel(const uint8_t* data, size_t size, const ResourceReader& resources) {
    ReadResult result;
    tinygltf::Model m;
    tinygltf::TinyGLTF loader;
    Io io{&resources};
    loader.SetFsCallbacks({fileExists, expandPath, readWholeFile, writeWholeFile, &io});
    loader.SetImageLoader(skipPicture, nullptr);
    std::string err, warn;
    const bool binary = size >= 4 && std::memcmp(data, "glTF", 4) == 0;
    // The loader takes the length as an unsigned int; a larger one would be cut short by the casts
    // below.
    if (size > std::numeric_limits<unsigned int>::max()) {
        result.error = std::string(kUnableToReadGltf) + ": the file is too large";
        return result;
    }
    bool loaded = false;
    try {
        if (binary) {
            loaded = loader.LoadBinaryFromMemory(&m, &err, &warn, data, static_cast<unsigned int>(size), "");
        } else {
            const std::string text(reinterpret_cast<const char*>(data), size);
            loaded = loader.LoadASCIIFromString(&m, &err, &warn, text.c_str(), static_cast<unsigned int>(size), "");
        }
    } catch (const std::exception& e) {
        err = e.what();
    }
    if (!loaded) {
        while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
        if (const size_t nl = err.find('\n'); nl != std::string::npos) err.resize(nl);
        result.error = std::string(kUnableToReadGltf) + (err.empty() ? std::string() : ": " + err);
        return result;
    }
    try {
        VertexCache cache;
        // Fills the cache on several threads; the loop below then takes vertices from it and meets
        // errors in the order of the nodes.
        readVertexListsAhead(m, cache);
        for (size_t n = 0; n < m.nodes.size(); ++n) {
            const tinygltf::Node& node = m.nodes[n];
            // A mesh named by two nodes comes out twice; the vertex lists are shared when both
            // nodes' skins have equally many joints.
            if (node.mesh < 0) continue;
            if (static_cast<size_t>(node.mesh) >= m.meshes.size()) refuse("node " + std::to_string(n) + " names a mesh that does not exist");
            const tinygltf::Mesh& mesh = m.meshes[static_cast<size_t>(node.mesh)];
            InMesh in;
            in.name = !node.name.empty() ? node.name : mesh.name;
            const std::string where = "mesh \"" + in.name + "\"";
            if (node.skin >= 0) {
                if (static_cast<size_t>(node.skin) >= m.skins.size()) refuse(where + " names a skin that does not exist");
                for (int joint : m.skins[static_cast<size_t>(node.skin)].joints) {
                    if (joint < 0 || static_cast<size_t>(joint) >= m.nodes.size())
                        refuse(where + "'s skin names a node that does not exist");
                    // In the order of the skin's joints, so a vertex's joint number is an index
                    // into this list.
                    in.jointNames.push_back(m.nodes[static_cast<size_t>(joint)].name);
                }
            }
            for (size_t p = 0; p < mesh.primitives.size(); ++p)
                in.primitives.push_back(readPrimitive(m, mesh.primitives[p], in.jointNames.size(),
                                                      where + " primitive " + std::to_string(p), cache));
            result.model.meshes.push_back(std::move(in));
        }
    } catch (const Refusal& r) {
        result.error = std::string(kUnableToReadGltf) + ": " + r.why;
        // Meshes read before the refusal are dropped, so a refused result is never half a model.
        result.model = {};
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace tavox::gltf
