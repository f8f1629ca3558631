// Reading EMG meshes: the three vertex formats and opaque ones in both byte
// orders, texture sets, submeshes, visibility, and damaged blocks.

#include <gtest/gtest.h>

#include <random>

#include "model/emg.h"
#include "model/emg_swap.h"
#include "model_fixtures.h"
#include "support/test_support.h"

namespace tavox::test {
namespace {

using writers::Bytes;
using writers::EmgDesc;

void patch16(Bytes& b, size_t at, uint16_t v, EndianMode mode) {
    writers::ByteWriter w(mode);
    w.u16(v);
    std::copy(w.data().begin(), w.data().end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}
void patch32(Bytes& b, size_t at, uint32_t v, EndianMode mode) {
    writers::ByteWriter w(mode);
    w.u32(v);
    std::copy(w.data().begin(), w.data().end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

bool readFromBytes(EmgMesh& mesh, const Bytes& bytes, EndianMode mode, bool requireVisible = false, int64_t at = 0) {
    InputStream in;
    in.openMemory(bytes.data(), bytes.size());
    return mesh.readEmg(mode, in, at, requireVisible);
}

class EmgFormats : public ::testing::TestWithParam<std::tuple<EndianMode, uint16_t>> {};

// Every format reads back with its vertex bytes in machine order: exactly the
// bytes a little-endian file stores, whatever the file's byte order.
TEST_P(EmgFormats, ReadsMeshAndVerticesInMachineOrder) {
    const auto [mode, size] = GetParam();
    EmgDesc desc = numberedMesh(size, 5, {0, 1, 2, 2, 1, 3, 4}, true);
    desc.submeshes[0].textureSetIndex = 7;
    desc.submeshes[0].floats = {1.0f, 2.0f, 3.0f, 4.0f};
    desc.meshFloats[0] = 9.5f;
    desc.meshFloats[11] = -1.0f;
    writers::EmgLayout layoutLittle;
    const Bytes little = writers::writeEmg(EndianMode::Little, desc, layoutLittle);
    const Bytes file = writers::writeEmg(mode, desc);

    EmgMesh mesh;
    ASSERT_TRUE(readFromBytes(mesh, file, mode));
    EXPECT_TRUE(mesh.strips);
    EXPECT_EQ(mesh.vertexSize, size);
    EXPECT_EQ(mesh.vertexCount, 5u);
    const Bytes expected(little.begin() + static_cast<std::ptrdiff_t>(layoutLittle.vertexData), little.end());
    EXPECT_EQ(mesh.vertices, expected);
    EXPECT_EQ(floatAt(mesh.vertices, size + 4), 1.25f);  // position y of vertex 1
    ASSERT_EQ(mesh.submeshCount(), 1u);
    const EmgSubmesh& s = mesh.submeshes[0];
    EXPECT_EQ(s.name, "body");
    EXPECT_EQ(s.indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 4}));
    EXPECT_EQ(s.bones, (std::vector<uint16_t>{0, 3}));
    EXPECT_EQ(s.textureSetIndex, 7);
    EXPECT_EQ(s.floats[3], 4.0f);
    EXPECT_EQ(mesh.meshFloats[0], 9.5f);
    EXPECT_EQ(mesh.meshFloats[11], -1.0f);

    const EmgVertexLayout layout = emgVertexLayout(size);
    if (layout.blendIndices >= 0) {
        // Blend indices are a byte group: never swapped.
        const size_t at = 3u * size + static_cast<size_t>(layout.blendIndices);
        EXPECT_EQ((std::vector<uint8_t>(mesh.vertices.begin() + at, mesh.vertices.begin() + at + 4)),
                  (std::vector<uint8_t>{1, 2, 3, 3}));
    }
    if (layout.colour >= 0) {
        // The colour is one 32-bit value: swapped as a whole.
        EXPECT_EQ(u32At(mesh.vertices, 2u * size + static_cast<size_t>(layout.colour)), 0x11223346u);
    }
}

INSTANTIATE_TEST_SUITE_P(All, EmgFormats,
                         ::testing::Combine(::testing::ValuesIn(kBothModes), ::testing::Values(64, 40, 32)),
                         [](const auto& info) {
                             return modeName(std::get<0>(info.param)) + std::to_string(std::get<1>(info.param));
                         });

class EmgModes : public ::testing::TestWithParam<EndianMode> {};
INSTANTIATE_TEST_SUITE_P(Both, EmgModes, ::testing::ValuesIn(kBothModes),
                         [](const auto& info) { return modeName(info.param); });

TEST_P(EmgModes, TextureSetsReadTheFirstTwoRecordsOnly) {
    EmgDesc desc = numberedMesh(32, 3, {0, 1, 2});
    desc.textureSets = {{}, {5}, {6, 9, 12}};
    EmgMesh mesh;
    ASSERT_TRUE(readFromBytes(mesh, writers::writeEmg(GetParam(), desc), GetParam()));
    ASSERT_EQ(mesh.textureSetCount(), 3u);
    EXPECT_EQ(mesh.textureSets[0].textureIndex0, kNoTexture);
    EXPECT_EQ(mesh.textureSets[0].textureIndex1, kNoTexture);
    EXPECT_EQ(mesh.textureSets[1].textureIndex0, 5);
    EXPECT_EQ(mesh.textureSets[1].textureIndex1, kNoTexture);
    EXPECT_EQ(mesh.textureSets[2].textureIndex0, 6);
    EXPECT_EQ(mesh.textureSets[2].textureIndex1, 9);
}

TEST_P(EmgModes, OpaqueVerticesAreCopiedAsStored) {
    EmgDesc desc;
    desc.vertexSize = 48;
    desc.opaqueCount = 2;
    for (int i = 0; i < 96; ++i) desc.opaqueVertices.push_back(static_cast<uint8_t>(i * 7));
    EmgMesh mesh;
    ASSERT_TRUE(readFromBytes(mesh, writers::writeEmg(GetParam(), desc), GetParam()));
    EXPECT_EQ(mesh.vertexSize, 48u);
    EXPECT_EQ(mesh.vertexCount, 2u);
    EXPECT_EQ(mesh.vertices, desc.opaqueVertices);
}

TEST_P(EmgModes, NamesNoSubmeshesAndVisibility) {
    const EndianMode mode = GetParam();
    EmgDesc desc = numberedMesh(40, 3, {0, 1, 2});
    desc.submeshes[0].name = std::string(32, 'N');  // fills the field: no NUL
    EmgMesh mesh;
    ASSERT_TRUE(readFromBytes(mesh, writers::writeEmg(mode, desc), mode));
    EXPECT_EQ(mesh.submeshes[0].name, std::string(32, 'N'));

    desc.submeshes.clear();
    ASSERT_TRUE(readFromBytes(mesh, writers::writeEmg(mode, desc), mode));
    EXPECT_EQ(mesh.submeshCount(), 0u);
    EXPECT_EQ(mesh.vertexCount, 3u);

    // A hidden part reads unless visibility is required; then the mesh is empty.
    desc.visible = 0;
    const Bytes hidden = writers::writeEmg(mode, desc);
    EXPECT_TRUE(readFromBytes(mesh, hidden, mode, false));
    EXPECT_FALSE(readFromBytes(mesh, hidden, mode, true));
    EXPECT_EQ(mesh.vertexCount, 0u);
    EXPECT_TRUE(mesh.vertices.empty());
}

TEST_P(EmgModes, ReadsAtAnOffsetInsideAFile) {
    const EndianMode mode = GetParam();
    Bytes file(100, 0xEE);
    const Bytes emg = writers::writeEmg(mode, numberedMesh(64, 3, {0, 1, 2}));
    file.insert(file.end(), emg.begin(), emg.end());
    TempDir dir;
    const std::string path = dir.write("inside.bin", file);
    EmgMesh mesh;
    ASSERT_TRUE(mesh.readEmg(mode, path, 100, true));
    EXPECT_EQ(floatAt(mesh.vertices, 64 + 4), 1.25f);
    EXPECT_FALSE(mesh.readEmg(mode, path, 0, false));                  // not "#EMG": unchanged
    EXPECT_EQ(mesh.vertexCount, 3u);
    EXPECT_FALSE(mesh.readEmg(mode, dir.file("missing.emg"), 0, false));  // unchanged too
    EXPECT_EQ(mesh.vertexCount, 3u);
}

// Damaged blocks fail cleanly and leave the mesh empty; counts that the file
// cannot hold are refused before anything is allocated for them.
TEST_P(EmgModes, DamagedBlocksFailAndLeaveTheMeshEmpty) {
    const EndianMode mode = GetParam();
    writers::EmgLayout layout;
    const Bytes good = writers::writeEmg(mode, numberedMesh(64, 4, {0, 1, 2, 3}), layout);
    struct Damage {
        const char* what;
        std::function<void(Bytes&)> apply;
    };
    const std::vector<Damage> damages = {
        {"file ends inside the vertex data", [](Bytes& b) { b.erase(b.end() - 5, b.end()); }},
        {"file ends inside the mesh header", [](Bytes& b) { b.erase(b.begin() + 30, b.end()); }},
        {"vertex count beyond the file", [&](Bytes& b) { patch16(b, 16 + 16, 0xFFFF, mode); }},
        {"vertex size beyond the file", [&](Bytes& b) { patch16(b, 16 + 18, 0xFFFF, mode); }},
        {"vertex data offset beyond the file", [&](Bytes& b) { patch32(b, 16 + 20, 0xFFFFFF00u, mode); }},
        {"submesh count beyond the file", [&](Bytes& b) { patch16(b, 16 + 26, 0xFFFF, mode); }},
        {"submesh table beyond the file", [&](Bytes& b) { patch32(b, 16 + 28, 0x7FFFFFFFu, mode); }},
        {"index count beyond the file", [&](Bytes& b) { patch16(b, layout.submeshes[0] + 18, 0xFFFF, mode); }},
        {"bone table beyond the file", [&](Bytes& b) { patch16(b, layout.submeshes[0] + 20, 0xFFFF, mode); }},
        // (Positions wrap at 2^32, so an offset that reaches past the end stays below 2^32.)
        {"submesh past the end", [&](Bytes& b) { patch32(b, layout.submeshTable, 0x7FFFFFF0u, mode); }},
        {"texture set count beyond the file", [&](Bytes& b) { patch16(b, 16 + 4, 0xFFFF, mode); }},
        {"texture set past the end", [&](Bytes& b) { patch32(b, layout.textureSetTable, 0x7FFFFFF0u, mode); }},
    };
    for (const Damage& d : damages) {
        Bytes bytes = good;
        d.apply(bytes);
        EmgMesh mesh;
        ASSERT_TRUE(readFromBytes(mesh, good, mode));
        EXPECT_FALSE(readFromBytes(mesh, bytes, mode)) << d.what;
        EXPECT_EQ(mesh.vertexCount, 0u) << d.what;
        EXPECT_TRUE(mesh.vertices.empty() && mesh.submeshes.empty() && mesh.textureSets.empty()) << d.what;
    }
}

// Submeshes whose table entries all point at one submesh with a long index
// array: each would get its own copy of the array, many times what the file
// holds. The arrays of all submeshes together may hold no more bytes than
// the file, so such a mesh is refused.
TEST_P(EmgModes, SubmeshesSharingTheirArraysAreRefused) {
    const EndianMode mode = GetParam();
    writers::EmgDesc desc = numberedMesh(32, 4, {});
    desc.submeshes.clear();
    for (int i = 0; i < 12; ++i) {
        writers::EmgSubmeshDesc s;
        s.name = "s" + std::to_string(i);
        s.indices.assign(i == 0 ? 600 : 3, 1);
        desc.submeshes.push_back(s);
    }
    writers::EmgLayout layout;
    const Bytes good = writers::writeEmg(mode, desc, layout);
    EmgMesh mesh;
    ASSERT_TRUE(readFromBytes(mesh, good, mode));
    ASSERT_EQ(mesh.submeshCount(), 12u);

    Bytes shared = good;
    for (size_t i = 1; i < 12; ++i) {
        const uint32_t first = static_cast<uint32_t>(layout.submeshes[0] - 16);
        patch32(shared, layout.submeshTable + 4 * i, first, mode);
    }
    ASSERT_GT(12 * 2 * 600u, shared.size());
    EXPECT_FALSE(readFromBytes(mesh, shared, mode));
    EXPECT_TRUE(mesh.submeshes.empty());

    // Two submeshes sharing a short array still fit: they are read.
    Bytes two = good;
    patch32(two, layout.submeshTable + 4, static_cast<uint32_t>(layout.submeshes[2] - 16), mode);
    ASSERT_TRUE(readFromBytes(mesh, two, mode));
    EXPECT_EQ(mesh.submeshes[1].name, "s2");
}

}  // namespace
}  // namespace tavox::test

namespace tavox::test {
namespace {

// Every swap kernel the processor has gives the bytes of the plain one, for
// any count (whole shuffle periods and the rest).
TEST(EmgSwap, AllKernelsAgree) {
    std::mt19937 rng(5);
    for (uint32_t size : {64u, 40u, 32u, 48u}) {
        for (size_t count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 31, 100}) {
            std::vector<uint8_t> source(size * count);
            for (uint8_t& b : source) b = static_cast<uint8_t>(rng());
            ASSERT_TRUE(useSwapKernel(SwapKernel::Scalar));
            std::vector<uint8_t> expected = source;
            swapEmgVertices(expected.data(), size, count);
            std::vector<uint16_t> values(count * 13 + 1);  // past a whole AVX2 block for the larger counts
            for (uint16_t& v : values) v = static_cast<uint16_t>(rng());
            std::vector<uint16_t> swapped = values;
            swapU16Values(swapped.data(), swapped.size());
            for (SwapKernel k : {SwapKernel::Ssse3, SwapKernel::Avx2, SwapKernel::Best}) {
                if (!useSwapKernel(k)) continue;
                std::vector<uint8_t> inPlace = source, copied(source.size());
                swapEmgVertices(inPlace.data(), size, count);
                swapEmgVertices(copied.data(), source.data(), size, count);
                EXPECT_EQ(inPlace, expected) << size << " x " << count << " kernel " << static_cast<int>(k);
                EXPECT_EQ(copied, expected) << size << " x " << count << " kernel " << static_cast<int>(k);
                std::vector<uint16_t> v = values;
                swapU16Values(v.data(), v.size());
                EXPECT_EQ(v, swapped);
            }
            useSwapKernel(SwapKernel::Best);
        }
    }
    // The known formats swap every 32-bit field but the blend indices.
    std::vector<uint8_t> v(40);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i);
    swapEmgVertices(v.data(), 40, 1);
    EXPECT_EQ((std::vector<uint8_t>(v.begin(), v.begin() + 8)), (std::vector<uint8_t>{3, 2, 1, 0, 7, 6, 5, 4}));
    EXPECT_EQ((std::vector<uint8_t>(v.begin() + 24, v.begin() + 32)), (std::vector<uint8_t>{24, 25, 26, 27, 31, 30, 29, 28}));
}

}  // namespace
}  // namespace tavox::test
