// OBJ export: the text of meshes in each format, the strip walk, face
// numbering across model parts, and the export commands' dialogs, messages
// and files.

#include <gtest/gtest.h>

#include "commands/commands.h"
#include "assets/edits.h"
#include "commands/commands.h"
#include "model/obj_export.h"
#include "model_fixtures.h"
#include "support/test_support.h"
#include "support/writer_helpers.h"

namespace tavox::test {
namespace {

using writers::Bytes;

EmgMesh meshFrom(const writers::EmgDesc& desc) {
    const Bytes bytes = writers::writeEmg(EndianMode::Little, desc);
    InputStream in;
    in.openMemory(bytes.data(), bytes.size());
    EmgMesh mesh;
    EXPECT_TRUE(mesh.readEmg(EndianMode::Little, in, 0, false));
    return mesh;
}

std::string facesOf(const EmgMesh& mesh, const ObjNumbering& base = {}) {
    std::string text;
    writeObjFaces([&](const char* d, size_t n) { text.append(d, n); return true; }, mesh, base);
    return text;
}

// The whole OBJ text of one mesh: its vertices, then its faces.
std::string objText(const EmgMesh& mesh) {
    std::string text;
    writeObjVertices([&](const char* d, size_t n) { text.append(d, n); return true; }, mesh);
    return text + facesOf(mesh);
}

TEST(ObjExport, SixtyFourByteMeshText) {
    writers::EmgDesc desc;
    desc.vertexSize = 64;
    for (int i = 0; i < 3; ++i) {
        writers::EmgVertexDesc v;
        v.position = {static_cast<float>(i), 0.5f, -1.25f};
        v.normal = {0.0f, 1.0f, 0.0f};
        v.texCoord = {0.125f * i, 0.25f};
        desc.vertices.push_back(v);
    }
    desc.submeshes.push_back({"skin", 0, {0, 1, 2}, {}, {}});
    EXPECT_EQ(objText(meshFrom(desc)),
              "v 0.000000 0.500000 -1.250000 \n"
              "v 1.000000 0.500000 -1.250000 \n"
              "v 2.000000 0.500000 -1.250000 \n"
              "\n"
              "vt 0.000000 -0.250000 \n"  // v is negated, not 1 - v
              "vt 0.125000 -0.250000 \n"
              "vt 0.250000 -0.250000 \n"
              "\n"
              "vn 0.000000 1.000000 0.000000 \n"
              "vn 0.000000 1.000000 0.000000 \n"
              "vn 0.000000 1.000000 0.000000 \n"
              "g skin\n"
              "f 1/1/1 2/2/2 3/3/3 \n");
}

TEST(ObjExport, ShorterFormsForFormatsWithoutTexCoordsOrNormals) {
    // 40 bytes: positions and normals, faces "a//a"; 32 bytes and opaque
    // formats: positions only, faces "a".
    const std::string forty = objText(meshFrom(numberedMesh(40, 3, {0, 1, 2})));
    EXPECT_EQ(forty.find("vt"), std::string::npos);
    EXPECT_NE(forty.find("\n\nvn 0.500000 -0.500000 0.000000 \n"), std::string::npos);
    EXPECT_NE(forty.find("g body\nf 1//1 2//2 3//3 \n"), std::string::npos);

    const std::string thirtyTwo = objText(meshFrom(numberedMesh(32, 3, {0, 1, 2})));
    EXPECT_EQ(thirtyTwo,
              "v 0.000000 0.250000 -0.000000 \n"
              "v 1.000000 1.250000 -1.000000 \n"
              "v 2.000000 2.250000 -2.000000 \n"
              "g body\n"
              "f 1 2 3 \n");

    // Opaque vertices narrower than a position: the missing bytes read as zeros.
    EmgMesh narrow;
    narrow.vertexSize = 4;
    narrow.vertexCount = 2;
    narrow.vertices = {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40};  // 1.0f, 2.0f
    EXPECT_EQ(objText(narrow), "v 1.000000 2.000000 0.000000 \nv 2.000000 0.000000 0.000000 \n");
}

TEST(ObjExport, ListsAndStrips) {
    struct Case {
        bool strips;
        std::vector<uint16_t> indices;
        const char* faces;
    };
    const Case cases[] = {
        {false, {0, 1, 2, 3, 4}, "f 1 2 3 \n"},  // leftover indices are ignored
        {false, {}, ""},
        {true, {0, 1, 2, 3}, "f 1 2 3 \nf 4 3 2 \n"},
        {true, {0, 1, 2, 2, 3, 3, 4, 5}, "f 1 2 3 \nf 6 5 4 \n"},
        {true, {0, 1, 2, 3, 4}, "f 1 2 3 \nf 4 3 2 \nf 3 4 5 \n"},
        {true, {0, 0, 1, 2}, "f 3 2 1 \n"},  // the repeated index still counts for the alternation
        {true, {0, 1}, ""},
        // Indices near the top of the 16-bit range are corners like any
        // other (no number is mistaken for the walk's "none").
        {true, {0xFFFC, 0xFFFD, 0xFFFE, 0xFFFC}, "f 65533 65534 65535 \nf 65533 65535 65534 \n"},
    };
    for (const Case& c : cases) {
        EmgMesh mesh;
        mesh.vertexSize = 32;
        mesh.strips = c.strips;
        mesh.submeshes.push_back({{}, 0, c.indices, {}, "s"});
        EXPECT_EQ(facesOf(mesh), std::string("g s\n") + c.faces) << testing::PrintToString(c.indices);
    }
}

TEST(ObjExport, NumbersCountOnPastEarlierPartsBeyondSixteenBits) {
    EmgMesh mesh = meshFrom(numberedMesh(64, 3, {2, 1, 0}));
    const ObjNumbering base{70000, 5, 69000};
    EXPECT_EQ(facesOf(mesh, base), "g body\nf 70003/8/69003 70002/7/69002 70001/6/69001 \n");

    // Each numbering counts the lines of its own kind.
    ObjNumbering n;
    advanceObjNumbering(n, meshFrom(numberedMesh(40, 4, {})));
    advanceObjNumbering(n, mesh);
    EXPECT_EQ(n.positions, 7u);
    EXPECT_EQ(n.texCoords, 3u);
    EXPECT_EQ(n.normals, 7u);
}

TEST(ObjExport, LineBreaksInGroupNamesStayOnTheGroupLine) {
    EmgMesh mesh;
    mesh.vertexSize = 32;
    mesh.submeshes.push_back({{}, 0, {}, {}, "a\nv 1 2 3\r"});
    EXPECT_EQ(facesOf(mesh), "g a v 1 2 3 \n");
}

// The commands, on real files.
class ObjExportCommands : public ::testing::TestWithParam<EndianMode> {
protected:
    ObjExportCommands() : session(ui) {
        session.setEndianMode(GetParam());
    }
    EndianMode mode() const { return GetParam(); }
    const AssetBlock& load(const std::string& name, const Bytes& bytes) {
        const std::string path = dir.write(name, bytes);
        EXPECT_TRUE(session.loadFile(path));
        return *session.tree().topLevelItems().back()->children().at(0)->block();
    }
    std::string read(const std::string& path) {
        Bytes b = writers::readFile(path);
        return std::string(b.begin(), b.end());
    }
    ScriptedInterface ui;
    Session session;
    TempDir dir;
};
INSTANTIATE_TEST_SUITE_P(Both, ObjExportCommands, ::testing::ValuesIn(kBothModes),
                         [](const auto& info) { return modeName(info.param); });

TEST_P(ObjExportCommands, MeshExport) {
    const writers::EmgDesc desc = numberedMesh(64, 4, {0, 1, 2, 3}, true);
    const AssetBlock block = load("part.emg", writers::writeEmg(mode(), desc));
    const std::string out = dir.file("part.obj");
    ui.saveAnswers = {out};
    ASSERT_TRUE(session.report(extractBlock(session, block)));
    ASSERT_EQ(ui.saveAsked.size(), 1u);
    EXPECT_EQ(ui.saveAsked[0].second, block.path + ".obj");
    EXPECT_EQ(read(out), objText(meshFrom(desc)));  // the same text from either byte order
    EXPECT_TRUE(ui.messages.empty());

    // Cancel: nothing written. A file that cannot be created, or a write
    // that fails, is reported with the chosen path.
    ui.saveAnswers = {""};
    EXPECT_FALSE(session.report(extractBlock(session, block)));
    ui.saveAnswers = {dir.file("no/such/dir/x.obj")};
    EXPECT_FALSE(session.report(extractBlock(session, block)));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Unable to create");
    EXPECT_EQ(ui.messages[0].title, dir.file("no/such/dir/x.obj"));
    EXPECT_EQ(ui.messages[0].icon, MessageIcon::Error);

    ioFaults().failWritePath = out;
    ioFaults().failWriteAfterBytes = 10;
    ui.saveAnswers = {out};
    EXPECT_FALSE(session.report(extractBlock(session, block)));
    ioFaults().clear();
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[1].text, "Unable to write");
    EXPECT_EQ(ui.messages[1].title, out);
}

TEST_P(ObjExportCommands, ModelExportWritesEveryMeshPartInTurn) {
    // A 40-byte part, a non-mesh part, a hidden 64-byte part: hidden parts
    // are exported too, and the second mesh's corners count on from the first.
    writers::EmgDesc first = numberedMesh(40, 3, {0, 1, 2});
    writers::EmgDesc second = numberedMesh(64, 4, {0, 1, 2, 1, 3, 2});
    second.visible = 0;
    const Bytes other = {'#', 'X', 'Y', 'Z', 0, 0, 0, 0};
    const AssetBlock& model =
        load("hero.obj.emo", writers::writeEmo(mode(), {writers::writeEmg(mode(), first), other, writers::writeEmg(mode(), second)}));
    const std::string out = dir.file("hero.obj");
    ui.saveAnswers = {out};
    ASSERT_TRUE(session.report(extractBlock(session, model)));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Please choose EMG to be able to inject the file later");
    EXPECT_EQ(ui.messages[0].title, "Warning");
    EXPECT_EQ(ui.messages[0].icon, MessageIcon::Warning);
    EXPECT_EQ(ui.saveAsked.at(0).second, model.path + "_hero.obj.emo.obj");

    const EmgMesh a = meshFrom(first), b = meshFrom(second);
    std::string expected;
    const ObjSink sink = [&](const char* d, size_t n) { expected.append(d, n); return true; };
    writeObjVertices(sink, a);
    writeObjFaces(sink, a);
    writeObjVertices(sink, b);
    writeObjFaces(sink, b, ObjNumbering{3, 0, 3});
    EXPECT_EQ(read(out), expected);
    EXPECT_NE(expected.find("f 4/1/4 5/2/5 6/3/6 \n"), std::string::npos);
}

TEST_P(ObjExportCommands, ModelExportToSmdNames) {
    const AssetBlock& model =
        load("m.emo", writers::writeEmo(mode(), {writers::writeEmg(mode(), numberedMesh(32, 3, {0, 1, 2}))}));
    // Upper-case ".SMD" is not the SMD export: the model is written as OBJ.
    ui.saveAnswers = {dir.file("m.SMD")};
    EXPECT_TRUE(session.report(extractBlock(session, model)));
    EXPECT_NE(read(dir.file("m.SMD")).find("f 1 2 3 \n"), std::string::npos);

    // ".smd" goes to the skeleton export, without the warning of the OBJ
    // form (shown above for "m.SMD"), as glTF does.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, kEmoExportWarning);
    ui.messages.clear();
    ui.saveAnswers = {dir.file("m.smd"), dir.file("m.glb")};
    EXPECT_TRUE(session.report(extractBlock(session, model)));
    EXPECT_EQ(read(dir.file("m.smd")).rfind("version 1\nnodes\n", 0), 0u);
    EXPECT_TRUE(session.report(extractBlock(session, model)));
    EXPECT_EQ(read(dir.file("m.glb")).rfind("glTF", 0), 0u);
    EXPECT_TRUE(ui.messages.empty());

    ui.saveAnswers = {""};  // cancel
    EXPECT_FALSE(session.report(extractBlock(session, model)));
}

}  // namespace
}  // namespace tavox::test
