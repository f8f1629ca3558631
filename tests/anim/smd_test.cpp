/*
 * Checks the export of a model's skeleton as SMD text and the reporting of failures. A fixture
 * writes a model block into a temporary directory, sets the session to the same byte order and
 * collects messages through a scripted interface. The export then runs through runRequest or
 * exportSmd, and report turns its result into a bool and, on failure, a message. The tests compare
 * the text written, the messages and the files left behind.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "commands/commands.h"
#include "commands/exports.h"
#include "anim/smd.h"
#include "anim_fixtures.h"
#include "support/writer_helpers.h"
#include "writers/byte_writer.h"

namespace tavox {
namespace {

using namespace test;
using writers::translation16;

class SmdModes : public BothModes {};

// Binary mode keeps line ends as written, so a stray carriage return would show. A file that
// cannot be opened gives an empty string.
std::string readText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct SmdFixture {
    TempDir dir;
    ScriptedInterface ui;
    // Session is built from ui, so ui has to be declared before it; it is then also destroyed
    // after it.
    Session session{ui};

    AssetBlock emoBlock(EndianMode mode, const SkeletonDesc& s) {
        // The session must read in the order the block is written in, so both are set from one
        // argument.
        session.setEndianMode(mode);
        AssetBlock b;
        b.typeTag = "#EMO";
        b.path = dir.write("model.emo", writers::writeEmo(mode, {}, writers::writeSkeletonSection(mode, s)));
        return b;
    }
};

TEST_P(SmdModes, OneRootBoneLineByLine) {
    SmdFixture f;
    SkeletonDesc s;
    s.bones = {makeBone("root", kNoBone)};
    const std::string out = f.dir.file("out.smd");
    ASSERT_TRUE(f.session.report(runRequest(f.session, {Command::Extract, f.emoBlock(GetParam(), s), out, &formOf(FormId::Smd)})));
    EXPECT_EQ(readText(out),
              "version 1\nnodes\n0 \"root\" -1\nend\nskeleton\ntime 0\n"
              "0  -0.000000 0.000000 0.000000 -0.000000 0.000000 0.000000\nend\ntriangles\nend\n");
    EXPECT_TRUE(f.ui.messages.empty());
}

TEST_P(SmdModes, PositionsRotationsParentsAndMissingNames) {
    SmdFixture f;
    SkeletonDesc s;
    // 90 degrees about the model's y axis: rows (0, 0, -1), (0, 1, 0), (1, 0, 0).
    const writers::Matrix16 turnY{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    // _12 a little above 1, as rounding leaves it.
    const writers::Matrix16 overOne{0, 1.0000001f, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The entry just above 1 would turn into NaN if passed unclamped to an inverse sine or cosine.
    s.bones = {makeBone("root", kNoBone, translation16(1, 2, 3)), makeBone("", 0, turnY), makeBone("x", 1, overOne)};
    const AssetBlock block = f.emoBlock(GetParam(), s);
    const std::string out = f.dir.file("out.smd");
    ASSERT_TRUE(f.session.report(runRequest(f.session, {Command::Extract, block, out, &formOf(FormId::Smd)})));
    const std::string text = readText(out);
    EXPECT_NE(text.find("0 \"root\" -1\n1 \"\" 0\n2 \"x\" 1\nend\n"), std::string::npos) << text;
    // Position (1, 2, 3) is written as (-x, z, y).
    EXPECT_NE(text.find("0  -1.000000 3.000000 2.000000 -0.000000 0.000000 0.000000\n"), std::string::npos) << text;
    // The turn about y lands in the third angle with its sign changed; the turn about z below
    // lands in the second.
    EXPECT_NE(text.find("1  -0.000000 0.000000 0.000000 -0.000000 0.000000 -1.570796\n"), std::string::npos) << text;
    EXPECT_NE(text.find("2  -0.000000 0.000000 0.000000 -0.000000 1.570796 0.000000\n"), std::string::npos) << text;
}

TEST(Smd, ErrorsAreShownAndLeaveNoPartialFile) {
    SmdFixture f;
    AssetBlock notEmo;
    notEmo.path = f.dir.write("anim.ema", writers::writeEma(EndianMode::Little, {}));
    const std::string out = f.dir.file("out.smd");
    const ExportContext little{EndianMode::Little};
    EXPECT_FALSE(f.session.report(exportSmd(little, notEmo, out)));
    ASSERT_EQ(f.ui.messages.size(), 1u);
    EXPECT_EQ(f.ui.messages[0].text, "Enable to read EMO block data");
    EXPECT_EQ(f.ui.messages[0].title, notEmo.path);
    EXPECT_EQ(f.ui.messages[0].icon, MessageIcon::Error);
    // The two lines written before the skeleton was read never take the name.
    EXPECT_FALSE(std::filesystem::exists(out));
    // Listing the directory also catches a temporary file left under another name.
    EXPECT_EQ(test::filesIn(f.dir.path()), std::vector<std::string>{"anim.ema"});

    f.ui.messages.clear();
    EXPECT_FALSE(f.session.report(exportSmd(little, notEmo, f.dir.file("missing/dir/out.smd"))));
    ASSERT_EQ(f.ui.messages.size(), 1u);
    EXPECT_EQ(f.ui.messages[0].text, "Unable to create");
    EXPECT_EQ(f.ui.messages[0].title, f.dir.file("missing/dir/out.smd"));

    // A write that fails (a full disk) is reported, not taken for success.
    SkeletonDesc s;
    s.bones = {makeBone("root", kNoBone)};
    const AssetBlock emo = f.emoBlock(EndianMode::Little, s);
    f.ui.messages.clear();
    ioFaults().failWritePath = out;
    // The first two lines take 16 bytes, so the limit falls inside the first bone's line.
    ioFaults().failWriteAfterBytes = 20;
    // EXPECT rather than ASSERT: the test has to go on to clear the faults, which would otherwise
    // stay set for later tests.
    EXPECT_FALSE(f.session.report(runRequest(f.session, {Command::Extract, emo, out, &formOf(FormId::Smd)})));
    ioFaults().clear();
    ASSERT_EQ(f.ui.messages.size(), 1u);
    EXPECT_EQ(f.ui.messages[0].text, "Unable to write");
}

INSTANTIATE_TEST_SUITE_P(Modes, SmdModes, ::testing::ValuesIn(test::kBothModes),
                         [](const auto& info) { return test::modeName(info.param); });

}  // namespace
}  // namespace tavox
