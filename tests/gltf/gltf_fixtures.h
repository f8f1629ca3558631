#pragma once
// Helpers of the glTF tests: meshes built in memory, and reading a built
// document's JSON and accessors back.

#include <cstring>
#include <string>
#include <vector>

#include "gltf/document.h"
#include "support/json_reader.h"
#include "model/emg.h"

namespace tavox::test {

// A vertex of the 64-byte format.
struct Vertex64 {
    float position[3] = {0, 0, 0};
    float normal[3] = {0, 0, 1};
    float uv[2] = {0, 0};
    float tangent[3] = {1, 0, 0};
    uint32_t colour = 0xFFFFFFFF;
    uint8_t blend[4] = {0, 0, 0, 0};
    float weights[3] = {1, 0, 0};
};
static_assert(sizeof(Vertex64) == 64);

inline EmgMesh mesh64(const std::vector<Vertex64>& vertices, std::vector<EmgSubmesh> submeshes, bool strips = false) {
    EmgMesh m;
    m.vertexSize = 64;
    m.vertexCount = static_cast<uint32_t>(vertices.size());
    m.vertices.resize(vertices.size() * 64);
    if (!vertices.empty()) std::memcpy(m.vertices.data(), vertices.data(), m.vertices.size());
    m.submeshes = std::move(submeshes);
    m.strips = strips;
    m.textureSets = {EmgTextureSet{}};
    return m;
}

inline EmgSubmesh submesh(std::vector<uint16_t> indices, std::vector<uint16_t> bones = {0}, std::string name = "s") {
    EmgSubmesh s;
    s.indices = std::move(indices);
    s.bones = std::move(bones);
    s.name = std::move(name);
    return s;
}

// A document and its parsed JSON.
struct Built {
    gltf::Document doc;
    Json json;

    explicit Built(const gltf::BuildResult& r) : doc(r.document), json(Json::parse(r.document.json)) {}

    // The bytes of accessor `a` (tightly packed, as the builder writes them).
    template <typename T>
    std::vector<T> values(int a) const {
        const Json& acc = json["accessors"][static_cast<size_t>(a)];
        const Json& view = json["bufferViews"][static_cast<size_t>(acc["bufferView"].integer())];
        const size_t offset = view.has("byteOffset") ? static_cast<size_t>(view["byteOffset"].number) : 0;
        const size_t length = static_cast<size_t>(view["byteLength"].number);
        std::vector<T> out(length / sizeof(T));
        std::memcpy(out.data(), doc.buffer.data() + offset, out.size() * sizeof(T));
        return out;
    }
    const Json& primitive(size_t mesh, size_t p) const { return json["meshes"][mesh]["primitives"][p]; }
    int attribute(size_t mesh, size_t p, const char* semantic) const {
        return primitive(mesh, p)["attributes"][semantic].integer();
    }
};

}  // namespace tavox::test
