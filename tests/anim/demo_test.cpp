/*
 * Generates the demo files with the `demo` command and checks that the dancer's model and
 * animations fit together: bones match by name, the skin refers to existing bones, and the skin
 * matrices stay finite in every animation. It then exports the model to SMD by two routes and
 * compares the bone hierarchy with the one assimp reads from each file. Each test makes its own
 * DemoFiles, whose temporary directory holds the inputs and exports, so that object has to live as
 * long as the paths are used.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "commands/commands.h"
#include "anim/smd.h"
#include "anim_fixtures.h"
#include "cli/cli.h"
#include "model/emg.h"
#include "support/skin_reference.h"

namespace tavox {
namespace {

using namespace test;

class DemoModes : public BothModes {};

struct DemoFiles {
    TempDir dir;
    std::string ema, emo;
    explicit DemoFiles(EndianMode mode) {
        std::ostringstream out, err;
        // EXPECT is used because GoogleTest's ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_EQ(runCli({"demo", dir.path().string()}, out, err), 0) << err.str();
        // One run writes both sets of files; the big-endian ones are in the "console"
        // subdirectory.
        const std::filesystem::path base = mode == EndianMode::Big ? dir.path() / "console" : dir.path();
        ema = (base / "dancer.obj.ema").string();
        emo = (base / "dancer_01.obj.emo").string();
    }
};

TEST_P(DemoModes, TheDancerAndItsAnimationsAgreeByBoneNames) {
    const EndianMode mode = GetParam();
    DemoFiles demo(mode);
    AnimationSet set;
    ASSERT_TRUE(readAnimationSet(mode, demo.ema, 0, set));
    ModelSkeleton model;
    ASSERT_TRUE(model.readEmoModel(mode, demo.emo, 0));
    EXPECT_GE(set.names.size(), 2u);
    ASSERT_EQ(set.skeleton.ikEntries.size(), 2u);
    EXPECT_EQ(set.skeleton.ikEntries[0].kind, 0);
    EXPECT_EQ(twoBoneIkOf(set.skeleton.ikEntries[0]).subKind, 2);

    // The two skeletons are joined by name, since a bone's index may differ between them. The
    // animation skeleton may have bones the model lacks, such as IK goals, but not the other way
    // round.
    const std::set<std::string> animNames(set.skeleton.names.begin(), set.skeleton.names.end());
    for (const auto& [i, name] : model.names) EXPECT_TRUE(animNames.count(name)) << name;

    // Skinned parts: every blend index names a bone of the submesh's table,
    // and every table entry a bone of the skeleton.
    std::vector<int64_t> parts;
    ASSERT_TRUE(model.readEmoModel(mode, demo.emo, 0, &parts));
    ASSERT_EQ(parts.size(), 3u);
    for (int64_t at : parts) {
        EmgMesh mesh;
        ASSERT_TRUE(mesh.readEmg(mode, demo.emo, at, true));
        ASSERT_EQ(mesh.vertexSize, 64);
        for (const EmgSubmesh& sub : mesh.submeshes) {
            ASSERT_FALSE(sub.bones.empty());
            for (uint16_t bone : sub.bones) EXPECT_TRUE(model.names.count(bone)) << bone;
        }
        const int blend = emgVertexLayout(64).blendIndices;
        ASSERT_GE(blend, 0);
        // The byte read here is a slot in the submesh's bone table and not a skeleton index, so
        // the table's size is the limit: with a table of 5 bones, 0 to 4 pass.
        for (size_t v = 0; v < mesh.vertexCount; ++v)
            EXPECT_LT(mesh.vertices[v * 64 + static_cast<size_t>(blend)], mesh.submeshes[0].bones.size());
    }
    const auto bindWorld = model.bindWorldMatrices();

    Pose pose;
    const std::string shin = "l_shin";
    // A name that is not found would give an index one past the last bone, so both names must
    // exist in the demo's skeleton.
    const auto shinIndex = static_cast<size_t>(
        std::find(set.skeleton.names.begin(), set.skeleton.names.end(), shin) - set.skeleton.names.begin());
    const auto goalIndex = static_cast<size_t>(
        std::find(set.skeleton.names.begin(), set.skeleton.names.end(), "l_foot_goal") - set.skeleton.names.begin());
    for (const std::string& name : set.names) {
        // The times include fractions, so poses between whole frames are checked too. One Pose
        // object is reused throughout, and nothing left from an earlier call may affect a later
        // one.
        for (float t : {0.0f, 3.3f, 10.0f, 17.5f, 29.0f}) {
            const auto& world = computePose(set, pose, name, t);
            const auto skin = skinMatrices(model, bindWorld, world, set);
            EXPECT_EQ(skin.size(), model.bones.size()) << name;  // every model bone found its animated twin
            for (const auto& [bone, m] : skin) EXPECT_TRUE(m.isFinite()) << name << " " << bone;
            // The IK leg reaches its goal: the shin ends where the goal is.
            const Vec3 end = transformPoint({set.skeleton.bones[shinIndex].length, 0, 0}, world[shinIndex]);
            expectNear(end, world[goalIndex].origin(), 1e-4f);
        }
    }
}

// The hierarchy `assimp info` prints: each node's parent by name.
std::map<std::string, std::string> assimpHierarchy(const std::string& path) {
    std::map<std::string, std::string> parents;
    FILE* pipe = popen(("assimp info '" + path + "' 2>/dev/null").c_str(), "r");
    // An empty map makes the caller's size check fail, so a failed start is not mistaken for a
    // match.
    if (!pipe) return parents;
    std::string text;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    pclose(pipe);
    std::istringstream lines(text.substr(text.find("Node hierarchy:") + 15));
    std::vector<std::string> stack;
    std::string line;
    while (std::getline(lines, line)) {
        // Lines with "T:[" carry a node's transform and no name.
        if (line.empty() || line.find("T:[") != std::string::npos) continue;
        // The tree is drawn with two columns per level.
        size_t at = 0, columns = 0;
        while (at < line.size() && (line[at] == ' ' || static_cast<unsigned char>(line[at]) >= 0x80)) {
            // Counts characters, not bytes. A tree-drawing character is several UTF-8 bytes, of
            // which only the lead byte has both top bits set: E2 94 9C adds one column, for the
            // E2. Two such characters make depth 1.
            if (static_cast<unsigned char>(line[at]) < 0x80 || (static_cast<unsigned char>(line[at]) & 0xC0) == 0xC0)
                ++columns;
            ++at;
        }
        std::string name = line.substr(at);
        // Nodes with meshes have a suffix after the name, which is cut off so that the name can
        // match a bone.
        if (const size_t mesh = name.find(" (mesh"); mesh != std::string::npos) name.resize(mesh);
        const size_t depth = columns / 2;
        // The stack holds the names on the path to the current node. Cutting it to the node's
        // depth drops finished branches: after a, b and c at depths 0, 1 and 2, a node d at depth
        // 1 leaves only a, which is its parent.
        stack.resize(depth);
        parents[name] = depth ? stack.back() : std::string();
        stack.push_back(name);
    }
    return parents;
}

void expectAssimpParents(const std::string& smd, const ModelSkeleton& model) {
    const auto parents = assimpHierarchy(smd);
    // Fails on missing or additional nodes, and also on two nodes of the same name, which the map
    // would merge into one.
    ASSERT_EQ(parents.size(), model.bones.size());
    for (const auto& [i, bone] : model.bones) {
        const std::string& name = model.names.at(i);
        ASSERT_TRUE(parents.count(name)) << name;
        // A root bone is expected to have an empty parent name, as assimpHierarchy stores for
        // depth 0.
        EXPECT_EQ(parents.at(name), bone.parent == kNoBone ? "" : model.names.at(bone.parent)) << name;
    }
}

TEST_P(DemoModes, SmdLoadsInAssimpWithItsParents) {
    if (!std::filesystem::exists("/usr/bin/assimp")) GTEST_SKIP() << "assimp-utils is not installed";
    const EndianMode mode = GetParam();
    DemoFiles demo(mode);
    ModelSkeleton model;
    ASSERT_TRUE(model.readEmoModel(mode, demo.emo, 0));

    // Written by the export command itself...
    ScriptedInterface ui;
    Session session(ui);
    session.setEndianMode(mode);
    // The block is described by hand, without scanning the file first; its tag and path are set
    // and the other fields keep their defaults.
    AssetBlock block;
    block.typeTag = "#EMO";
    block.path = demo.emo;
    const std::string direct = demo.dir.file("direct.smd");
    ASSERT_TRUE(session.report(runRequest(session, {Command::Extract, block, direct, &formOf(FormId::Smd)})));
    expectAssimpParents(direct, model);

    // ... and by `tavox extract`, through the model export.
    const std::string smd = demo.dir.file("dancer.smd");
    std::vector<std::string> args{"extract", demo.emo, "--block", "1", "-o", smd};
    // The option has to come before "extract", as the byte order is given ahead of the command.
    if (mode == EndianMode::Big) args.insert(args.begin(), "--big");
    std::ostringstream out, err;
    ASSERT_EQ(runCli(args, out, err), 0) << err.str();
    expectAssimpParents(smd, model);
}

INSTANTIATE_TEST_SUITE_P(Modes, DemoModes, ::testing::ValuesIn(test::kBothModes),
                         [](const auto& info) { return test::modeName(info.param); });

}  // namespace
}  // namespace tavox
