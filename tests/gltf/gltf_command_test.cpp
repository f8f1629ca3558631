// The glTF export as a command: the command line with the demo files, its
// companions from the model's folder and --with, files written whole or not
// at all, the application's Extract by file name, and the hint after a
// refused OBJ injection.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "assets/edits.h"
#include "cli/cli.h"
#include "commands/commands.h"
#include "commands/gltf_export.h"
#include "support/json_reader.h"
#include "model/obj_import.h"
#include "support/test_support.h"
#include "support/writer_helpers.h"

namespace tavox::test {
namespace {

namespace fs = std::filesystem;

// Checks the glTF export from outside, through the command line and through an application session
// with scripted dialogs. The fixture fills a fresh demo folder for each test by running the demo
// command; output goes to a second temporary folder and is read back with slurp or glbJson. The
// counts expected are those of the demo content, so a change to what the demo command writes has
// to be followed here.
struct Result {
    int status;
    std::string out, err;
};
// Runs the command line inside the test process with string streams for its output, so a test can
// match the status and both texts.
Result tavox(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = runCli(args, out, err);
    return {status, out.str(), err.str()};
}

std::string slurp(const std::string& path) {
    const writers::Bytes b = writers::readFile(path);
    return std::string(b.begin(), b.end());
}

// Takes the JSON out of a .glb: the header fills bytes 0 to 11, the JSON chunk's length stands at
// 12 and its type at 16, so the text starts at 20. The length is copied in the machine's own byte
// order, which must be little-endian like the format.
Json glbJson(const std::string& path) {
    const std::string bytes = slurp(path);
    EXPECT_EQ(bytes.substr(0, 4), "glTF");
    uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 12, 4);
    return Json::parse(bytes.substr(20, length));
}

class GltfCommand : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so the tests may take the demo
    // files as present.
    void SetUp() override { ASSERT_EQ(tavox({"demo", demo.path().string()}).status, 0); }
    std::string file(const std::string& name) const { return demo.file(name); }
    TempDir demo, out;
};

TEST_F(GltfCommand, ExtractWritesBothFormsWithTheModelsCompanions) {
    Result r = tavox({"extract", file("dancer_01.obj.emo"), "--block", "1", "-o", out.file("dancer.glb")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json glb = glbJson(out.file("dancer.glb"));
    EXPECT_EQ(glb["animations"].size(), 3u);  // dancer.obj.ema, found in the model's folder
    EXPECT_EQ(glb["images"].size(), 1u);      // dancer.col.emb
    EXPECT_EQ(glb["meshes"].size(), 3u);

    r = tavox({"extract", file("hero.obj.emo"), "--block", "1", "-o", out.file("hero.gltf")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json gltf = Json::parse(slurp(out.file("hero.gltf")));
    EXPECT_EQ(gltf["nodes"].size(), 4u);  // the hidden cape too
    // dancer.glb is still there from the first half. The .gltf keeps its images as files beside
    // it, so their names are taken from its own JSON; the comparison minds the order, hence the
    // sort.
    std::vector<std::string> expected = {"dancer.glb", "hero.bin", "hero.gltf"};
    for (const Json& image : gltf["images"].items) expected.push_back(image["uri"].text);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesIn(out.path()), expected);  // and no temporary file left
    EXPECT_EQ(gltf["images"].size(), 4u);     // three colour textures, one normal map
}

TEST_F(GltfCommand, CompanionsElsewhereComeWithWith) {
    // Only the model is copied, so its new folder has no animation or texture file to pick up.
    fs::create_directories(out.path() / "model");
    fs::copy_file(file("dancer_01.obj.emo"), out.path() / "model" / "dancer_01.obj.emo");
    const std::string model = (out.path() / "model" / "dancer_01.obj.emo").string();
    Result r = tavox({"extract", model, "--block", "1", "-o", out.file("alone.glb")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Without animations the key is absent, not an empty array.
    EXPECT_FALSE(glbJson(out.file("alone.glb")).has("animations"));
    r = tavox({"extract", model, "--block", "1", "-o", out.file("with.glb"), "--with", file("dancer.obj.ema"), "--with",
               file("dancer.col.emb")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json with = glbJson(out.file("with.glb"));
    EXPECT_EQ(with["animations"].size(), 3u);
    EXPECT_EQ(with["images"].size(), 1u);
}

TEST_F(GltfCommand, AMeshAndAnAnimationBlock) {
    // The console files are big-endian and need --big, which stands before the command.
    Result r = tavox({"--big", "extract", demo.file("console/hero.obj.emo"), "--block", "5", "-o", out.file("cape.glb")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json cape = glbJson(out.file("cape.glb"));
    EXPECT_TRUE(cape["nodes"][0]["extras"]["hidden"].boolean);
    r = tavox({"extract", file("dancer.obj.ema"), "--block", "1", "-o", out.file("moves.glb")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(glbJson(out.file("moves.glb"))["animations"].size(), 3u);
}

TEST_F(GltfCommand, AFailedExportLeavesNoFile) {
    // The buffer's name is taken by a folder: nothing is written, the folder stays.
    fs::create_directories(out.path() / "busy.bin");
    Result r = tavox({"extract", file("hero.obj.emo"), "--block", "1", "-o", out.file("busy.gltf")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Unable to create"), std::string::npos) << r.err;
    // The exact list also shows that neither busy.gltf nor an image was left behind.
    EXPECT_EQ(filesIn(out.path()), std::vector<std::string>{"busy.bin"});
    EXPECT_TRUE(fs::is_directory(out.path() / "busy.bin"));

    // The folder is not created on the way; the message names the full path asked for.
    r = tavox({"extract", file("hero.obj.emo"), "--block", "1", "-o", out.file("missing/x.glb")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Unable to create: " + out.file("missing/x.glb")), std::string::npos) << r.err;

    // A file already there is replaced whole.
    std::ofstream(out.file("old.glb")) << "old";
    r = tavox({"extract", file("hero.obj.emo"), "--block", "1", "-o", out.file("old.glb")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(out.file("old.glb")).substr(0, 4), "glTF");
}

TEST_F(GltfCommand, ExtractInTheApplicationChoosesByName) {
    ScriptedInterface ui;
    Session session(ui);
    ASSERT_TRUE(session.loadFile(file("dancer_01.obj.emo")));
    ASSERT_TRUE(session.loadFile(file("dancer.obj.ema")));
    const auto& files = session.tree().topLevelItems();
    // Top-level items keep the order of loading: files[0] is the model file, with the model below
    // it and the mesh below that, and files[1] is the animation file.
    const AssetBlock mesh = *files[0]->children()[0]->children()[0]->block();
    const AssetBlock ema = *files[1]->children()[0]->block();
    ASSERT_EQ(mesh.typeTag, "#EMG");
    ASSERT_EQ(ema.typeTag, "#EMA");

    // One answer for each save dialog, in order. The upper-case ending shows that letter case does
    // not matter when the format is chosen.
    ui.saveAnswers = {out.file("body.GLB"), out.file("body.obj"), out.file("anims.gltf")};
    EXPECT_TRUE(session.report(extractBlock(session, mesh)));
    EXPECT_EQ(slurp(out.file("body.GLB")).substr(0, 4), "glTF");
    EXPECT_TRUE(session.report(extractBlock(session, mesh)));
    EXPECT_EQ(slurp(out.file("body.obj")).substr(0, 2), "v ");
    EXPECT_TRUE(isCommandEnabled(Command::Extract, BlockKind::Ema));
    EXPECT_TRUE(session.report(extractBlock(session, ema)));
    EXPECT_EQ(ui.saveAsked.back().second, ema.path + "_dancer.obj.ema.glb");
    // The dialogs offered what Extract writes for each block.
    ASSERT_EQ(ui.saveTypesAsked.size(), 3u);
    EXPECT_EQ(ui.saveTypesAsked[0], (std::vector<std::string>{"*.obj", "*.glb", "*.gltf"}));
    // An animation block has no OBJ form, so only the two glTF endings are offered.
    EXPECT_EQ(ui.saveTypesAsked[2], (std::vector<std::string>{"*.glb", "*.gltf"}));
    EXPECT_EQ(Json::parse(slurp(out.file("anims.gltf")))["animations"].size(), 3u);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(GltfCommand, ARefusedInjectionTellsBothCounts) {
    ASSERT_EQ(tavox({"extract", file("dancer_01.obj.emo"), "--block", "2", "-o", out.file("body.obj")}).status, 0);
    // As an importer that drops a vertex no face uses would write it back.
    std::string obj = slurp(out.file("body.obj"));
    // The first line is a vertex line, so removing it leaves 143 of the mesh's 144 vertices.
    obj.erase(0, obj.find('\n') + 1);
    std::ofstream(out.file("edited.obj")) << obj;
    const Result r = tavox({"inject", file("dancer_01.obj.emo"), "--block", "2", "--from", out.file("edited.obj")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(kVertexCountRefusal), std::string::npos);
    EXPECT_NE(r.err.find("The OBJ has 143 vertices, the mesh 144: an importer that drops the vertices no face uses "
                         "(Blender's OBJ importer does) is the likely cause"),
              std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace tavox::test
