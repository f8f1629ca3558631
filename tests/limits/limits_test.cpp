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
#include "commands/commands.h"
#include "commands/session.h"
#include "commands/tree_readers.h"
#include "support/counting_new.h"
#include "model/emg.h"
#include "model/obj_import.h"
#include "formats/bcm.h"
#include "formats/dds_image.h"
#include "formats/shader_disasm.h"
#include "formats/shader_tokens.h"
#include "support/test_support.h"
#include "writers/byte_writer.h"
#include "writers/containers.h"
#include "writers/dds_writers.h"
#include "support/hostile_files.h"

namespace tavox::test {
namespace {

using writers::Bytes;
using writers::ByteWriter;
using namespace writers::hostile;

// Sizes of the hostile inputs.
constexpr size_t kSizes[] = {64 * 1024, 256 * 1024, 1024 * 1024};

// What a reader may allocate for an input of n bytes: a fixed allowance for
// its buffers and small inputs, and a multiple of n.
constexpr uint64_t kFixedAllowance = 4u << 20;
uint64_t allowance(size_t n, uint64_t perByte) { return kFixedAllowance + perByte * n; }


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
    InputStream in;
    in.openMemory(bytes.data(), bytes.size());
    if (!session.tree().openStreamIntoTree(mode, "hostile.bin", in)) return 0;
    return countItems(*session.tree().topLevelItems().back()) - 1;  // the file item itself is not a block
}

// Lists the bytes, then takes the whole layout of every container listed,
// as `tree --layout` does; returns the layouts taken.
size_t listLayouts(EndianMode mode, const Bytes& bytes) {
    NoInterface ui;
    Session session(ui);
    InputStream in;
    in.openMemory(bytes.data(), bytes.size());
    if (!session.tree().openStreamIntoTree(mode, "hostile.bin", in)) return 0;
    FileLayouts layouts(mode, in);
    size_t taken = 0;
    std::function<void(const TreeItem&)> walk = [&](const TreeItem& item) {
        if (layouts.layoutOf(item)) ++taken;
        for (const auto& child : item.children()) walk(*child);
    };
    walk(*session.tree().topLevelItems().back());
    return taken;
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

size_t disassemble(EndianMode, const Bytes& bytes) { return disassembleShader(bytes.data(), bytes.size()).size(); }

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
    // `tree --layout` holds each whole layout it takes, every structure read
    // (up to a quarter of the input's size of them) with its spans and pointers.
    {"layouts of nested containers", nestedContainers, listLayouts, 96, true},
    {"layouts of a mesh listed over and over", meshListedOverAndOver, listLayouts, 96, true},
    {"layouts of a model of one shared part", modelOfOneSharedPart, listLayouts, 96, true},
    {"layouts of materials sharing values", materialsSharingValues, listLayouts, 96, true},
    {"layout of a mesh with shared arrays", meshWithSharedArrays, listLayouts, 96, true},
    {"layout of a skeleton sharing one name", skeletonSharingOneName, listLayouts, 96, true},
    {"layout of overlapping bone names", overlappingBoneNames, listLayouts, 96, true},
    {"mesh with shared arrays", meshWithSharedArrays, readMesh, 8, false},
    {"skeleton sharing one name", skeletonSharingOneName, readModel, 24, false},
    {"animations sharing everything", animationsSharingEverything, readAndPose, 48, false},
    {"moves sharing one name", movesSharingOneName, readMoves, 16, false},
    {"overlapping tracks", overlappingTracks, readAndPose, 48, false},
    {"overlapping move names", overlappingMoveNames, readMoves, 16, false},
    {"overlapping bone names", overlappingBoneNames, readModel, 24, false},
    {"tall texture", tallTexture, decodeTexture, 9, false},
    {"endless comments", endlessComments, checkShader, 1, false},
    {"endless comments disassembled", endlessComments, disassemble, 20, false},
    {"faults in deep blocks", faultsInDeepBlocks, disassemble, 80, false},
    {"constants sharing one name", constantsSharingOneName, disassemble, 32, false},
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

// Inflation streams through fixed buffers (the input buffer, two output buffers
// and zlib's window) whatever the file inflates to.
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
        EXPECT_LE(a.peakBytes, uint64_t{3} << 20) << plain;
    }
}

}  // namespace
}  // namespace tavox::test
