#pragma once
// Small meshes and models shared by the model tests.

#include <cstring>
#include <string>
#include <vector>

#include "writers/model_writers.h"

namespace tavox::test {

// A vertex whose attributes all differ, so that any swapped or misplaced
// field shows: position (i, i + 0.25, -i), normal, uv (i/8, 0.25), ...
inline writers::EmgVertexDesc numberedVertex(int i) {
    writers::EmgVertexDesc v;
    const float f = static_cast<float>(i);
    v.position = {f, f + 0.25f, -f};
    v.normal = {0.5f, -0.5f, f / 16};
    v.texCoord = {f / 8, 0.25f};
    v.tangent = {1.5f, 2.5f, 3.5f};
    v.colour = 0x11223344u + static_cast<uint32_t>(i);
    v.blendIndices = {1, 2, 3, static_cast<uint8_t>(i)};
    v.blendWeights = {0.5f, 0.25f, 0.125f};
    return v;
}

// A mesh of `count` numbered vertices in the given format with one submesh.
inline writers::EmgDesc numberedMesh(uint16_t vertexSize, int count, std::vector<uint16_t> indices, bool strips = false) {
    writers::EmgDesc desc;
    desc.vertexSize = vertexSize;
    desc.strips = strips;
    for (int i = 0; i < count; ++i) desc.vertices.push_back(numberedVertex(i));
    desc.textureSets = {{0}};
    writers::EmgSubmeshDesc s;
    s.name = "body";
    s.indices = std::move(indices);
    s.bones = {0, 3};
    desc.submeshes.push_back(s);
    return desc;
}

inline float floatAt(const std::vector<uint8_t>& bytes, size_t at) {
    float f;
    std::memcpy(&f, bytes.data() + at, 4);
    return f;
}
inline uint32_t u32At(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

}  // namespace tavox::test
