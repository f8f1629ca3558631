// Hostile inputs of a few sizes against every reader: files whose counts and
// offsets make many structures share the same bytes, nest as deep as they
// can, or point at long runs without an end. What a reader allocates (all of
// it, and the most it holds at once) and what the tree lists must stay
// proportional to the input's size, so no input can make a reader allocate
// without bound or work on after its bytes are used up.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "anim/animation.h"
#include "anim/pose.h"
#include "anim/skeleton.h"
#include "assets/files.h"
#include "assets/session.h"
#include "cli/install_formats.h"
#include "counting_new.h"
#include "model/emg.h"
#include "model/obj_import.h"
#include "render/bcm.h"
#include "render/dds_image.h"
#include "render/shader_tokens.h"
#include "support/test_support.h"
#include "writers/byte_writer.h"
#include "writers/containers.h"
#include "writers/dds_writers.h"

namespace tavox::test {
namespace {

using writers::Bytes;
using writers::ByteWriter;

// Sizes of the hostile inputs.
constexpr size_t kSizes[] = {64 * 1024, 256 * 1024, 1024 * 1024};

// What a reader may allocate for an input of n bytes: a fixed allowance for
// its buffers and small inputs, and a multiple of n.
constexpr uint64_t kFixedAllowance = 4u << 20;
uint64_t allowance(size_t n, uint64_t perByte) { return kFixedAllowance + perByte * n; }

size_t clampCount(size_t n) { return std::min<size_t>(n, 0xFFFF); }

// --- Hostile files ------------------------------------------------------------

// EMB containers nested as deep as the tree goes, each with an entry table
// that runs to the end of the file: entry 0 of each points at the next.
Bytes nestedContainers(EndianMode mode, size_t size) {
    ByteWriter w(mode);
    constexpr size_t kStep = 48;
    for (size_t level = 0; level < 70; ++level) {
        const size_t at = level * kStep;
        w.padTo(at);
        w.magic("#EMB");
        w.u16(0);
        w.u16(16);  // the table right after the header
        w.u32(0);
        w.u32(static_cast<uint32_t>((size - at - 16) / 8));
        w.u32(static_cast<uint32_t>(kStep - 16));  // entry 0: the next container
        w.u32(64);
    }
    w.padTo(size);
    return w.take();
}

// An EMG block at `at` whose submesh table lists `count` submeshes that all
// point at one submesh record; its name is a long run of letters.
void sharedSubmeshMesh(ByteWriter& w, size_t at, size_t count, uint16_t indexCount) {
    w.padTo(at);
    w.magic("#EMG");
    w.u16(0);
    w.u16(1);
    w.padTo(at + 16);
    const size_t table = 96;
    const size_t submesh = table + 4 * count;
    // The mesh header (offsets from at + 16).
    w.u16(0);
    w.u16(0);
    w.u16(0);  // no texture sets
    w.u16(0);
    w.u32(0);
    w.u32(0);
    w.u16(0);   // no vertices
    w.u16(32);
    w.u32(0);
    w.u16(0);
    w.u16(static_cast<uint16_t>(count));
    w.u32(static_cast<uint32_t>(table - 16));
    w.padTo(at + table);
    for (size_t i = 0; i < count; ++i) w.u32(static_cast<uint32_t>(submesh - 16));
    for (int i = 0; i < 4; ++i) w.f32(0);
    w.u16(0);
    w.u16(indexCount);
    w.u16(0);
    w.fixedString(std::string(32, 'n'), 32);
    w.pad(size_t{2} * indexCount);
}

// A container whose entries all point at one mesh with as many submeshes
// (and so names in its caption) as fit.
Bytes meshListedOverAndOver(EndianMode mode, size_t size) {
    ByteWriter w(mode);
    const size_t entries = size / 4 / 8;
    const size_t mesh = 32 + 8 * entries + 64;
    w.magic("#EMB");
    w.u16(0);
    w.u16(32);
    w.u32(0);
    w.u32(static_cast<uint32_t>(entries));
    w.padTo(32);
    for (size_t i = 0; i < entries; ++i) {
        w.u32(static_cast<uint32_t>(mesh - (32 + 8 * i)));
        w.u32(64);
    }
    w.u32(0);  // no names
    sharedSubmeshMesh(w, mesh, clampCount((size - mesh - 200) / 4), 0);
    w.padTo(size);
    return w.take();
}

// A model whose part table points every part at one mesh with many names.
Bytes modelOfOneSharedPart(EndianMode mode, size_t size) {
    ByteWriter w(mode);
    const size_t parts = clampCount(size / 2 / 4);
    const size_t mesh = 48 + 4 * parts + 16;
    w.magic("#EMO");
    w.u16(0);
    w.u16(32);
    w.padTo(32);
    w.u16(static_cast<uint16_t>(parts));
    w.padTo(40);
    for (size_t i = 0; i < parts; ++i) w.u32(static_cast<uint32_t>(mesh - 48));
    sharedSubmeshMesh(w, mesh, clampCount((size - mesh - 200) / 4), 0);
    w.padTo(size);
    return w.take();
}

// Materials that all start at one material whose values run to the end.
Bytes materialsSharingValues(EndianMode mode, size_t size) {
    ByteWriter w(mode);
    const size_t count = clampCount(size / 4 / 4);
    const size_t material = 16 + 4 + 4 * count;
    w.magic("#EMM");
    w.u16(0);
    w.u16(16);
    w.padTo(16);
    w.u16(static_cast<uint16_t>(count));
    w.u16(0);
    for (size_t i = 0; i < count; ++i) w.u32(static_cast<uint32_t>(material - 16));
    w.fixedString("shared", 32);
    while (w.size() + 40 <= size) {
        w.fixedString("Value", 32);
        w.pad(8, 0x11);
    }
    w.padTo(size);
    return w.take();
}

// A mesh whose submeshes all share one index array as long as fits.
Bytes meshWithSharedArrays(EndianMode mode, size_t size) {
    ByteWriter w(mode);
    const auto indices = static_cast<uint16_t>(clampCount((size - 200) / 4));
    sharedSubmeshMesh(w, 0, clampCount((size - 200 - 2 * size_t{indices}) / 4), indices);
    w.padTo(size);
    return w.take();
}

// A model skeleton whose bones all name one long run of letters.
Bytes skeletonSharingOneName(EndianMode mode, size_t size) {
    ByteWriter w(mode);
    const size_t bones = clampCount((size - 600) / 84);
    const size_t s = 48;
    w.magic("#EMO");
    w.u16(0);
    w.u16(32);
    w.padTo(16);
    w.u32(static_cast<uint32_t>(s));
    w.padTo(32);
    w.u16(0);  // no parts
    w.padTo(s);
    const size_t boneTable = 48, nameTable = boneTable + 80 * bones, name = nameTable + 4 * bones;
    w.u16(static_cast<uint16_t>(bones));
    w.u16(0);
    w.u16(0);
    w.u16(0);
    w.u32(static_cast<uint32_t>(boneTable));
    w.u32(static_cast<uint32_t>(nameTable));
    w.padTo(s + boneTable);
    for (size_t b = 0; b < bones; ++b) {
        w.u16(static_cast<uint16_t>(b == 0 ? 0xFFFF : b - 1));  // a chain
        w.pad(10);
        w.f32(1);
        for (int k = 0; k < 16; ++k) w.f32(k % 5 == 0 ? 1.0f : 0.0f);
    }
    for (size_t b = 0; b < bones; ++b) w.u32(static_cast<uint32_t>(name));
    w.pad(500, 'b');
    w.padTo(size);
    return w.take();
}

// An EMA block whose animations all point at one animation, whose tracks
// all point at one track with as many keys as fit, and whose name is as
// long as a counted string goes.
Bytes animationsSharingEverything(EndianMode mode, size_t size) {
    ByteWriter w(mode);
    const size_t animations = clampCount(size / 16);
    const size_t a = 32 + 4 * animations;
    const size_t tracks = clampCount(size / 16);
    const size_t track = 20 + 4 * tracks;                       // from a
    const size_t keys = clampCount(size / 16);
    const size_t name = track + 8 + 6 * keys;                   // from a
    const size_t values = name + 10 + 256;                      // from a
    w.magic("#EMA");
    w.u16(0);
    w.u16(32);
    w.u32(0);
    w.u32(0);  // no skeleton
    w.u16(static_cast<uint16_t>(animations));
    w.padTo(32);
    for (size_t i = 0; i < animations; ++i) w.u32(static_cast<uint32_t>(a));
    w.u16(100);
    w.u16(static_cast<uint16_t>(tracks));
    w.u32(static_cast<uint32_t>((size - a - values) / 4));
    w.u32(0);
    w.u32(static_cast<uint32_t>(name));
    w.u32(static_cast<uint32_t>(values));
    for (size_t i = 0; i < tracks; ++i) w.u32(static_cast<uint32_t>(track));
    w.u16(0);
    w.u8(1);
    w.u8(0x60);  // x axis, wide times and indices
    w.u16(static_cast<uint16_t>(keys));
    w.u16(0);
    for (size_t k = 0; k < keys; ++k) w.u16(static_cast<uint16_t>(k));
    for (size_t k = 0; k < keys; ++k) w.u32(static_cast<uint32_t>(k) | 0x40000000u);
    w.padTo(a + name + 10);
    w.u8(255);
    w.pad(255, 'w');
    w.padTo(size);
    return w.take();
}

// Three move tables whose names all point at one long name.
Bytes movesSharingOneName(EndianMode mode, size_t size) {
    ByteWriter w(mode);
    const size_t moves = clampCount((size - 400) / 4 / 2);
    const size_t names = 48, records = names + 4 * moves, name = 40;
    w.magic("#BCM");
    w.u16(0);
    w.u16(0);
    w.u16(0);
    for (int t = 0; t < 3; ++t) w.u16(static_cast<uint16_t>(moves));
    w.u32(0);
    w.u32(0);
    w.u32(static_cast<uint32_t>(records));
    for (int t = 0; t < 3; ++t) {
        w.u32(static_cast<uint32_t>(names));
        w.u32(0);
    }
    for (size_t m = 0; m < moves; ++m) w.u32(static_cast<uint32_t>(name));
    while (w.size() + 196 <= size) {
        w.pad(192, 4);
        w.u32(16);
    }
    w.padTo(size);
    // The name: letters from byte 40 on run into the tables (no NUL for a while).
    Bytes bytes = w.take();
    std::fill(bytes.begin() + name, bytes.begin() + names, 'm');
    return bytes;
}

// A BC4 texture one block wide and as tall as fits: the largest picture per byte.
Bytes tallTexture(EndianMode, size_t size) {
    writers::DdsHeaderOptions o;
    o.format = dds::Format::BC4;
    o.width = 4;
    o.height = static_cast<uint32_t>((size - 128) / 8 * 4);
    o.mipCount = 0;
    Bytes bytes = writers::ddsHeader(o);
    bytes.resize(size, 0x5A);
    return bytes;
}

// A shader stream of empty comments with no end token.
Bytes endlessComments(EndianMode, size_t size) {
    ByteWriter w(EndianMode::Little);
    w.u32(0xFFFF0300);
    while (w.size() + 4 <= size) w.u32(0x0000FFFE);
    return w.take();
}

// OBJ text of vertex lines.
Bytes vertexLines(EndianMode, size_t size) {
    std::string text;
    while (text.size() + 40 < size) text += "v 1 2 3\nvn 0 0 1\nvt 0.5 0.5\nf 1 1 1\n";
    return Bytes(text.begin(), text.end());
}

// --- Running the readers --------------------------------------------------------

class NoInterface : public UserInterface {
    std::string openDialog(const std::string&, const std::string&) override { return {}; }
    std::string saveDialog(const std::string&, const std::string&) override { return {}; }
    void messageBox(const std::string&, const std::string&, MessageIcon) override {}
};

size_t countItems(const TreeItem& item) {
    size_t n = 1;
    for (const auto& child : item.children()) n += countItems(*child);
    return n;
}


// Lists the bytes as a file of the tree (every reader installed); returns the items listed.
size_t listTree(EndianMode mode, const Bytes& bytes) {
    NoInterface ui;
    Session session(ui);
    installFormats(session);
    InputStream in;
    in.openMemory(bytes.data(), bytes.size());
    if (!session.tree().openStreamIntoTree(mode, "hostile.bin", in)) return 0;
    return countItems(*session.tree().topLevelItems().back()) - 1;  // the file item itself is not a block
}

size_t readMesh(EndianMode mode, const Bytes& bytes) {
    InputStream in;
    in.openMemory(bytes.data(), bytes.size());
    EmgMesh mesh;
    mesh.readEmg(mode, in, 0, false);
    return mesh.submeshCount();
}

size_t readModel(EndianMode mode, const Bytes& bytes) {
    InputStream in;
    in.openMemory(bytes.data(), bytes.size());
    ModelSkeleton model;
    std::vector<int64_t> parts;
    model.readEmoModel(mode, in, 0, &parts);
    return model.bindWorldMatrices().size();
}

size_t readAndPose(EndianMode mode, const Bytes& bytes) {
    InputStream in;
    in.openMemory(bytes.data(), bytes.size());
    AnimationSet set;
    readAnimationSet(mode, in, 0, set);
    Pose pose;
    for (size_t i = 0; i < set.animations.size() && i < 4; ++i) computePose(set, pose, set.names[i], 10.5f);
    return set.animations.size();
}

size_t readMoves(EndianMode mode, const Bytes& bytes) {
    InputStream in;
    in.openMemory(bytes.data(), bytes.size());
    BCMTables tables;
    readBcmTables(mode, in, 0, tables);
    size_t text = 0;
    for (int t = 0; t < 3; ++t) text += bcmListing(tables, t).size();
    return text;
}

size_t decodeTexture(EndianMode, const Bytes& bytes) {
    dds::DdsInfo info;
    if (!dds::parseDds(bytes.data(), bytes.size(), info)) return 0;
    std::vector<uint8_t> rgba;
    for (size_t level = 0; level < info.levels.size(); ++level) dds::decodeLevel(bytes.data(), bytes.size(), info, level, rgba);
    return info.levels.size();
}

size_t checkShader(EndianMode, const Bytes& bytes) {
    return describeShader(checkPixelShader(bytes.data(), bytes.size()), bytes.size()).size();
}

size_t parseObj(EndianMode, const Bytes& bytes) {
    std::vector<ObjVec3> positions, normals;
    std::vector<ObjVec2> texCoords;
    parseObjText(reinterpret_cast<const char*>(bytes.data()), bytes.size(), ObjLists{&positions, &texCoords, &normals});
    return positions.size();
}

struct Case {
    const char* name;
    Bytes (*build)(EndianMode, size_t);
    size_t (*run)(EndianMode, const Bytes&);
    uint64_t perByte;  // bytes a reader may allocate per input byte
    bool tree;         // a tree listing: its items are checked against the per-file limit
};

const Case kCases[] = {
    {"nested containers", nestedContainers, listTree, 32, true},
    {"mesh listed over and over", meshListedOverAndOver, listTree, 32, true},
    {"model of one shared part", modelOfOneSharedPart, listTree, 32, true},
    {"materials sharing values", materialsSharingValues, listTree, 32, true},
    {"mesh with shared arrays", meshWithSharedArrays, readMesh, 8, false},
    {"skeleton sharing one name", skeletonSharingOneName, readModel, 24, false},
    {"animations sharing everything", animationsSharingEverything, readAndPose, 48, false},
    {"moves sharing one name", movesSharingOneName, readMoves, 16, false},
    {"tall texture", tallTexture, decodeTexture, 9, false},
    {"endless comments", endlessComments, checkShader, 1, false},
    {"vertex lines", vertexLines, parseObj, 4, false},
};

TEST(Limits, HostileInputsAllocateInProportionToTheirSize) {
    for (const Case& c : kCases) {
        for (EndianMode mode : kBothModes) {
            for (size_t size : kSizes) {
                const Bytes bytes = c.build(mode, size);
                size_t result = 0;
                const Allocations a = measureAllocations([&] { result = c.run(mode, bytes); });
                const std::string what = std::string(c.name) + ", " + modeName(mode) + ", " + std::to_string(bytes.size()) + " bytes";
                EXPECT_LE(a.bytes, allowance(bytes.size(), c.perByte)) << what << ": allocated in all";
                EXPECT_LE(a.peakBytes, allowance(bytes.size(), c.perByte)) << what << ": held at once";
                if (c.tree) {
                    EXPECT_GT(result, 0u) << what;
                    EXPECT_LE(result, std::max<size_t>(ContainerViewer::kMinItemLimit, bytes.size() / ContainerViewer::kBytesPerItem)) << what;
                }
                RecordProperty(what, std::to_string(a.bytes / std::max<size_t>(1, bytes.size())) + " bytes allocated per input byte");
            }
        }
    }
}

// Inflation streams through fixed buffers whatever the file inflates to.
TEST(Limits, InflationHoldsFixedBuffers) {
    TempDir dir;
    for (size_t plain : {size_t{1} << 20, size_t{16} << 20}) {
        const Bytes emz = writers::writeEmz(Bytes(plain, 0), 0, 9);
        const std::string path = dir.write("zeros.emz", emz);
        std::filesystem::remove(path + ".compressed");
        bool ok = false;
        const Allocations a = measureAllocations([&] { ok = inflateEmz(path); });
        EXPECT_TRUE(ok);
        EXPECT_EQ(std::filesystem::file_size(path), plain);
        EXPECT_LE(a.peakBytes, uint64_t{2} << 20) << plain;
    }
}

}  // namespace
}  // namespace tavox::test
