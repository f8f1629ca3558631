// OBJ injection on real files: the export/inject round trip changes nothing
// but the positions' rounding, in both byte orders; refusals leave the file
// untouched; failures after the backup put the file back.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "commands/commands.h"
#include "assets/edits.h"
#include "commands/commands.h"
#include "model/obj_export.h"
#include "model/obj_import.h"
#include "model_fixtures.h"
#include "support/test_support.h"
#include "support/writer_helpers.h"

namespace tavox::test {
namespace {

using writers::Bytes;

// Positions that "%f" cannot keep exactly.
writers::EmgDesc oddMesh(uint16_t vertexSize, int count) {
    // The mesh starts with no indices because the strip below supplies them; the remaining
    // attributes keep their numbered values.
    writers::EmgDesc desc = numberedMesh(vertexSize, count, {});
    for (int i = 0; i < count; ++i) {
        // Six decimals are too few for x and z: vertex 1 has x 0.1234567, printed as 0.123457, and
        // z 3.3333333e-5, printed as 0.000033. Vertex 0 has zero in both, so it takes at least two
        // vertices for these to show a change.
        desc.vertices[i].position = {0.1234567f * i, -1234.56789f / (i + 1), 3.3333333e-5f * i};
        desc.vertices[i].normal = {0.1f, 0.7071068f, -0.3333333f};  // stay exactly as they are
    }
    // One strip runs through all vertices in order, so six vertices give four triangles and three
    // give one.
    std::vector<uint16_t> strip;
    for (int i = 0; i < count; ++i) strip.push_back(static_cast<uint16_t>(i));
    desc.submeshes[0].indices = strip;
    desc.strips = true;
    return desc;
}

// Predicts what a position becomes after export and injection: printed with six decimals, then
// parsed back to the nearest float. Applying it to its own result changes nothing further for the
// values used here, which is what the repeated injection relies on.
float printedAndRead(float f) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", static_cast<double>(f));
    return std::strtof(buf, nullptr);
}

// Each test works on a two-part model on disk. loadModel sets path and original together, and the
// expect helpers compare against them, so a test that alters the file itself must update original
// too.
class ObjInject : public ::testing::TestWithParam<EndianMode> {
protected:
    ObjInject() : session(ui) {
        session.setEndianMode(GetParam());
    }
    // The faults are shared outside the fixture, so an assertion that leaves a test early would
    // otherwise carry an armed fault into the next test.
    ~ObjInject() override { ioFaults().clear(); }
    EndianMode mode() const { return GetParam(); }
    // Writes a model of two parts and returns the second part's block.
    AssetBlock loadModel(const writers::EmgDesc& target, writers::EmgLayout* layout = nullptr) {
        // A mesh in front of the target gives the target a non-zero offset within the model, so
        // code that took the mesh to be at the start would hit the wrong bytes.
        const Bytes first = writers::writeEmg(mode(), numberedMesh(40, 3, {0, 1, 2}));
        writers::EmgLayout l;
        const Bytes second = writers::writeEmg(mode(), target, l);
        if (layout) *layout = l;
        path = dir.write("hero.obj.emo", writers::writeEmo(mode(), {first, second}));
        original = writers::readFile(path);
        EXPECT_TRUE(session.loadFile(path));
        // Returned by value: a successful injection lists the file again, and tests go on using
        // the block after that. back() picks the newest entry when a test loads more than once.
        return *session.tree().topLevelItems().back()->children().at(0)->block()->children.at(1);
    }
    std::string exportObj(const AssetBlock& block) {
        const std::string obj = dir.file("part.obj");
        // The scripted answer has to be in place before the command runs, since it stands for the
        // user's choice in the save dialog.
        ui.saveAnswers = {obj};
        EXPECT_TRUE(session.report(extractBlock(session, block)));
        return obj;
    }
    std::string writeText(const std::string& name, const std::string& text) {
        return dir.write(name, Bytes(text.begin(), text.end()));
    }
    // Checks for .bak1 as well as the bytes, so it suits only tests where no injection has
    // succeeded and no backup was placed by hand.
    void expectUntouched() {
        EXPECT_EQ(writers::readFile(path), original);
        EXPECT_FALSE(fileExists(path + ".bak1"));
    }
    // Messages pile up in ui, so callers clear them between steps. The ASSERT guards the index
    // below but leaves only this helper, not the calling test.
    void expectOneMessage(const std::string& text, const std::string& title) {
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, text);
        EXPECT_EQ(ui.messages[0].title, title);
        EXPECT_EQ(ui.messages[0].icon, MessageIcon::Error);
    }

    ScriptedInterface ui;
    Session session;
    TempDir dir;
    std::string path;
    Bytes original;
};
INSTANTIATE_TEST_SUITE_P(Both, ObjInject, ::testing::ValuesIn(kBothModes),
                         [](const auto& info) { return modeName(info.param); });

TEST_P(ObjInject, RoundTripChangesOnlyThePositionsRounding) {
    for (uint16_t size : {64, 40, 32}) {
        SCOPED_TRACE(size);
        ui.messages.clear();
        // All three sizes share one fixture. Closing the tree keeps the later count of one
        // top-level item true, and emptying the directory frees .bak1, which the previous size
        // used.
        session.tree().closeAll();
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        const writers::EmgDesc desc = oddMesh(size, 6);
        writers::EmgLayout layout;
        const AssetBlock block = loadModel(desc, &layout);
        const std::string obj = exportObj(block);

        ui.openAnswers = {obj};
        session.report(injectBlock(session, block));
        // The message text is streamed only on failure, when the list is known to have an entry.
        ASSERT_TRUE(ui.messages.empty()) << ui.messages[0].text;
        EXPECT_EQ(writers::readFile(path + ".bak1"), original);
        const Bytes now = writers::readFile(path);
        ASSERT_EQ(now.size(), original.size());

        // The expected file: the original with each position replaced by the
        // value its "%f" text reads back as, in the file's byte order.
        Bytes expected = original;
        // The layout's offset counts from the start of the mesh, so the block's offset is added to
        // reach the place in the file. Vertex i then starts i * size further on, and its first 12
        // bytes are the position.
        const size_t vertexData = static_cast<size_t>(block.offset) + layout.vertexData;
        for (size_t i = 0; i < desc.vertices.size(); ++i) {
            writers::ByteWriter w(mode());
            for (float f : desc.vertices[i].position) w.f32(printedAndRead(f));
            std::copy(w.data().begin(), w.data().end(), expected.begin() + static_cast<std::ptrdiff_t>(vertexData + i * size));
        }
        EXPECT_EQ(now, expected);
        EXPECT_NE(now, original);  // the rounding did change something

        // The file was listed again, once.
        ASSERT_EQ(session.tree().topLevelItems().size(), 1u);
        EXPECT_EQ(session.tree().topLevelItems()[0]->caption(), path);

        // Injecting the same OBJ again changes nothing more (next backup: .bak3).
        ui.openAnswers = {obj};
        EXPECT_TRUE(session.report(injectBlock(session, block)));
        EXPECT_EQ(writers::readFile(path), expected);
        // The second backup holds the file as it was before the second injection, which is already
        // the rounded version and not the original.
        EXPECT_EQ(writers::readFile(path + ".bak3"), expected);
    }
}

TEST_P(ObjInject, ObjWithoutFacesAndEditedPositions) {
    const AssetBlock block = loadModel(oddMesh(64, 3));
    const std::string obj = writeText("edited.obj", "# only positions\nv 1 2 3\nv 4 5 6\nv 7 8 9.5\n");
    // Calls the injection directly, without dialog or session, so the result must be read from
    // disk again below.
    ASSERT_TRUE(injectObjIntoEmg(mode(), block, obj));
    EmgMesh mesh;
    ASSERT_TRUE(mesh.readEmg(mode(), path, block.offset, false));
    // Offsets are vertex times stride plus the byte within the vertex: 2 * 64 + 8 is z of the
    // third vertex, and 64 + 12 is the first normal component of the second.
    EXPECT_EQ(floatAt(mesh.vertices, 2 * 64 + 8), 9.5f);
    EXPECT_EQ(floatAt(mesh.vertices, 64 + 0), 4.0f);
    EXPECT_EQ(floatAt(mesh.vertices, 64 + 12), 0.1f);  // normals untouched
}

TEST_P(ObjInject, RefusalsLeaveTheFileUntouched) {
    const AssetBlock block = loadModel(oddMesh(64, 3));
    // A "v" line with two numbers is not a position: two of three.
    const std::string shortObj = writeText("short.obj", "v 1 2 3\nv 4 5\nv 7 8 9\nf 1 2 3\n");
    ui.openAnswers = {shortObj};
    EXPECT_FALSE(session.report(injectBlock(session, block)));
    // The title names the file at fault: the OBJ here, the model where the model cannot be opened.
    expectOneMessage(kVertexCountRefusal, shortObj);
    expectUntouched();

    ui.messages.clear();
    ui.openAnswers = {dir.file("missing.obj")};
    EXPECT_FALSE(session.report(injectBlock(session, block)));
    expectOneMessage("Unable to open", dir.file("missing.obj"));
    expectUntouched();

    ui.messages.clear();
    ui.openAnswers = {""};  // cancel
    EXPECT_FALSE(session.report(injectBlock(session, block)));
    EXPECT_TRUE(ui.messages.empty());
    expectUntouched();

    // This OBJ would also be refused for its vertex count, so the expected message shows that
    // failing to open the model is reported first.
    ioFaults().failOpenForReading = path;
    ui.openAnswers = {shortObj};
    EXPECT_FALSE(session.report(injectBlock(session, block)));
    ioFaults().clear();
    expectOneMessage("Unable to open", path);
    expectUntouched();
}

TEST_P(ObjInject, NarrowVerticesAndVertexDataOutsideTheFileAreRefused) {
    writers::EmgDesc narrow;
    // Eight bytes cannot hold a 12-byte position. The 24 opaque bytes make three vertices,
    // matching the three OBJ lines, so the count gives no reason to refuse.
    narrow.vertexSize = 8;
    narrow.opaqueCount = 3;
    narrow.opaqueVertices.assign(24, 0x5A);
    const AssetBlock block = loadModel(narrow);
    const std::string obj = writeText("three.obj", "v 1 2 3\nv 4 5 6\nv 7 8 9\n");
    ui.openAnswers = {obj};
    EXPECT_FALSE(session.report(injectBlock(session, block)));
    expectOneMessage(kVertexSizeRefusal, path);
    expectUntouched();

    // The last part's vertices cut off by the end of the file.
    ui.messages.clear();
    const AssetBlock cut = loadModel(oddMesh(64, 3));
    // The block was read before the cut and still describes the full mesh. Shortening original
    // along with the file lets expectUntouched compare against the truncated bytes.
    original.resize(original.size() - 10);
    writers::writeFile(path, original);
    ui.openAnswers = {obj};
    EXPECT_FALSE(session.report(injectBlock(session, cut)));
    expectOneMessage(kVertexDataOutside, path);
    expectUntouched();
}

TEST_P(ObjInject, FailuresLeaveTheFileAsItWas) {
    // 300 vertices of 64 bytes take 19200 bytes, so a failure after 100 bytes falls early in the
    // write and one at three bytes short of the full size falls at its very end.
    const AssetBlock block = loadModel(oddMesh(64, 300));
    const std::string obj = exportObj(block);
    writers::writeFile(path + ".bak1", {1, 2, 3});  // backups take the first free odd number

    struct Fault {
        const char* message;
        std::function<void()> arm;
    };
    // The lambdas capture by reference and read path and original when armed, after loadModel has
    // set them.
    const Fault faults[] = {
        {"Unable to create new file", [&] { ioFaults().failCreate = path; }},
        {"Unable to open", [&] { ioFaults().failOpenForReading = path; }},
        {"Unable to write", [&] { ioFaults().failWritePath = path; ioFaults().failWriteAfterBytes = 100; }},
        {"Unable to write", [&] { ioFaults().failWritePath = path; ioFaults().failWriteAfterBytes = static_cast<int64_t>(original.size()) - 3; }},
    };
    for (const Fault& f : faults) {
        ui.messages.clear();
        // Armed just before the injection and cleared right after it, so the fault covers nothing
        // but the command under test.
        f.arm();
        ui.openAnswers = {obj};
        EXPECT_FALSE(session.report(injectBlock(session, block)));
        ioFaults().clear();
        expectOneMessage(f.message, path);
        // Restoring the exact bytes also lets each later fault start from the same file.
        EXPECT_EQ(writers::readFile(path), original) << f.message;
        EXPECT_FALSE(fileExists(path + ".bak3")) << f.message;
        // The backup that was already there must be neither overwritten nor removed by the
        // clean-up.
        EXPECT_EQ(writers::readFile(path + ".bak1"), (Bytes{1, 2, 3}));
    }
}

}  // namespace
}  // namespace tavox::test
