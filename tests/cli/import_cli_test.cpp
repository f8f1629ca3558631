// `tavox import` and `tavox set` on the command line: the demo files taken
// through a whole round trip (export, edits, import, export again) in both
// byte orders; the refusals (a game file changed since the export, damaged
// manifests and manifests that point outside their folder, an edit that
// fails midway); material values set in place.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "cli/cli.h"
#include "cli/cli_run.h"
#include "commands/batch_import.h"
#include "commands/material_values.h"
#include "formats/png_reader.h"
#include "formats/png_writer.h"
#include "formats/sha256.h"
#include "support/json_reader.h"
#include "support/test_support.h"
#include "support/writer_helpers.h"
#include "writers/containers.h"
#include "writers/model_writers.h"

namespace tavox {
namespace {

namespace fs = std::filesystem;
using writers::Bytes;

using test::CliRun;
using test::tavox;
using test::inMode;

// Binary mode keeps line ends and zero bytes as they are, which the byte searches and the
// comparisons of raw files need. A file that cannot be opened reads as empty text without a
// failure of its own.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
// Replaces what the file held. The stream is a temporary, closed at the end of the statement, so
// the text is on disk before the next command reads it.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A closing line break adds no empty entry: "a\nb\n" gives 2 lines and empty text 0. The tests
// count the changes of a dry run this way.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A container with a mesh that is no model's part: the export writes it as an OBJ.
Bytes meshContainer(EndianMode mode) {
    writers::EmgDesc mesh;
    // The vertices are (0, 0, -1), (1, 0.5, -1), (2, 1, -1) and (3, 1.5, -1): all distinct and
    // exact as floats, so a move of one unit along x is exact too.
    for (int i = 0; i < 4; ++i) {
        writers::EmgVertexDesc v;
        v.position = {static_cast<float>(i), 0.5f * static_cast<float>(i), -1.0f};
        mesh.vertices.push_back(v);
    }
    mesh.textureSets = {{}};
    mesh.submeshes.push_back({"quad", 0, {0, 1, 2, 2, 1, 3}, {}, {}});
    return writers::writeEmb(mode, {{writers::writeEmg(mode, mesh), "body.emg"}});
}

// The game folder: the demo set of the byte order (without its compressed
// file) and the mesh container.
std::string makeGame(const test::TempDir& dir, EndianMode mode) {
    // An EXPECT, because the ASSERT macros return without a value and so cannot stand in a
    // function that returns one. A failure here is recorded and the test goes on.
    EXPECT_EQ(tavox({"demo", dir.file("demo")}).status, 0);
    const std::string game = dir.file("game");
    // The little-endian set is the whole demo folder, which brings the console folder along; that
    // one is removed just below. For big-endian the console folder alone is taken. The folder is
    // named "game" in both cases, and the exported paths begin with that name.
    fs::rename(mode == EndianMode::Big ? dir.file("demo/console") : dir.file("demo"), game);
    std::error_code ec;
    // The error code keeps the removals from throwing, so a folder or file that is not there does
    // no harm.
    fs::remove_all(game + "/console", ec);
    fs::remove(game + "/packed.emb.emz", ec);
    writers::writeFile(game + "/meshes.emb", meshContainer(mode));
    return game;
}

// Each file of the export's blocks: its SHA-256, by its path in DIR.
std::map<std::string, std::string> filesOf(const std::string& out) {
    std::map<std::string, std::string> files;
    // The document needs a name of its own: the loop runs over a part of it, and a temporary would
    // be gone before the first step. In a block, "files" and "sha256" run in parallel, entry k of
    // one belonging to entry k of the other; blocks without files are passed over.
    const test::Json m = test::Json::parse(readText(out + "/manifest.json"));
    for (const test::Json& b : m["blocks"].items)
        if (b.has("files"))
            for (size_t k = 0; k < b["files"].size(); ++k) files[b["files"][k].text] = b["sha256"][k].text;
    return files;
}

// A file that does not decode fails the test with its path, and the caller gets the picture as the
// reader left it.
Picture readPicture(const std::string& path) {
    const Bytes bytes = writers::readFile(path);
    Picture p;
    EXPECT_TRUE(readPng(bytes.data(), bytes.size(), p)) << path;
    return p;
}

void writePicture(const std::string& path, const Picture& p) {
    writers::writeFile(path, encodePng(p.width, p.height, p.rgba.data(), p.rgba.size()));
}

// A square of the picture painted over.
void repaint(const std::string& path) {
    // The upper left quarter, with halves rounded down: a picture one pixel wide or high stays as
    // it was. Red becomes 255 minus itself, which can never equal the old value since 255 is odd,
    // so each pixel visited really changes. Blue and alpha are left alone.
    Picture p = readPicture(path);
    for (uint32_t y = 0; y < p.height / 2; ++y)
        for (uint32_t x = 0; x < p.width / 2; ++x) {
            uint8_t* px = p.at(x, y);
            px[0] = 255 - px[0];
            px[1] = 17;
        }
    writePicture(path, p);
}

// All coordinates in one row, three to a vertex. The blank in "v " matters: it keeps out the "vt"
// and "vn" lines, which start with the same letter.
std::vector<float> objPositions(const std::string& path) {
    std::vector<float> v;
    for (const std::string& line : lines(readText(path))) {
        if (line.rfind("v ", 0) != 0) continue;
        std::istringstream in(line.substr(2));
        for (float f; in >> f;) v.push_back(f);
    }
    return v;
}

// Every position moved one unit along x.
void movePositions(const std::string& path) {
    // Lines other than positions are copied as they stand, so the edit touches nothing but
    // coordinates. The file is built in memory and written once at the end.
    std::string text;
    for (const std::string& line : lines(readText(path))) {
        if (line.rfind("v ", 0) == 0) {
            std::istringstream in(line.substr(2));
            float x, y, z;
            in >> x >> y >> z;
            std::ostringstream moved;
            // Nine significant digits bring any float back unchanged from its decimal text; the
            // default of six would shift y and z slightly as well.
            moved.precision(9);
            moved << "v " << x + 1 << " " << y << " " << z;
            text += moved.str() + "\n";
        } else {
            text += line + "\n";
        }
    }
    writeText(path, text);
}

// The first value of the materials JSON given other digits; its new text.
std::string changeFirstValue(const std::string& path) {
    // The file must hold at least one value, written without blanks as the export does. The 11
    // skips the searched text itself, so that the position is that of the first digit.
    std::string text = readText(path);
    const size_t at = text.find("\"value\":\"0x") + 11;
    const size_t end = text.find('"', at);
    // As many digits as before, so the value keeps its number of bytes. The first digit decides:
    // 0000803F becomes 11111111, and a value starting with 1 becomes all 2s, so the new text
    // differs in any case.
    const std::string digits(end - at, text[at] == '1' ? '2' : '1');
    text.replace(at, end - at, digits);
    writeText(path, text);
    return digits;
}

// Carries nothing but the byte order; the instantiation below runs the test once for each.
class ImportRoundTrip : public ::testing::TestWithParam<EndianMode> {};

TEST_P(ImportRoundTrip, EditsOfAnExportGoBackAndComeOutAgain) {
    const EndianMode mode = GetParam();
    test::TempDir dir;
    const std::string game = makeGame(dir, mode);
    std::map<std::string, Bytes> before;
    // The bytes of every game file before anything runs, by plain name. They serve twice: to show
    // that the dry run writes nothing and that the backups hold the originals.
    for (const fs::directory_entry& e : fs::directory_iterator(game)) before[e.path().filename().string()] = writers::readFile(e.path().string());
    const std::string out = dir.file("out");
    const CliRun exported = tavox(inMode(mode, {"export", game, "-o", out, "--quiet"}));
    ASSERT_EQ(exported.status, 0) << exported.err;
    // The hashes of the first export, taken before the edits. Files that are not edited must come
    // out of the second export with these same hashes.
    const std::map<std::string, std::string> first = filesOf(out);

    // The four edits.
    const std::string picture = "game/stage.emb/floor.png", obj = "game/meshes.emb/body.emg.obj",
                      json = "game/hero.emm/hero.emm.json", raw = "game/nested.emb/5.bin";
    // Stops here if the demo set no longer exports one of these paths, since the edits below would
    // otherwise work on missing files.
    for (const std::string& f : {picture, obj, json, raw}) ASSERT_TRUE(first.count(f)) << f;
    repaint(out + "/" + picture);
    movePositions(out + "/" + obj);
    const std::string digits = changeFirstValue(out + "/" + json);
    // 16 bytes for a block of 8, with the magic kept in front. This is the edit that makes
    // --resize necessary and that the dry run marks as re-laid out.
    const Bytes longer = {'#', 'B', 'C', 'X', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    writers::writeFile(out + "/" + raw, longer);

    const CliRun dry = tavox({"import", out, "--dry-run", "--resize"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    // The order the export read each file in, or the one given.
    const std::string order = mode == EndianMode::Big ? "big" : "little";
    // Naming the order the files were exported in must change nothing in the output, while an
    // unknown name is a usage error.
    EXPECT_EQ(tavox({"import", out, "--dry-run", "--resize", "--byte-order", order}).out, dry.out);
    EXPECT_EQ(tavox({"import", out, "--dry-run", "--byte-order", "middle"}).status, 2);
    const std::vector<std::string> listed = lines(dry.out);
    // One line for each edit and none for the many exported files left alone.
    ASSERT_EQ(listed.size(), 4u) << dry.out;
    EXPECT_NE(dry.out.find(": the picture " + picture + "\n"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find(": the positions of " + obj + "\n"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find(": the values of " + json + ": "), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("-> 0x" + digits + "\n"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find(": the bytes of " + raw + " (16 bytes, the block 8: re-laid out)\n"), std::string::npos)
        << dry.out;
    // The dry run must leave every game file byte for byte as it was.
    for (const auto& [name, bytes] : before) EXPECT_EQ(writers::readFile(game + "/" + name), bytes) << name;

    // No --big here, even for the big-endian set: the import takes the order from the manifest.
    const CliRun imported = tavox({"import", out, "--resize"});
    EXPECT_EQ(imported.status, 0) << imported.err;
    for (const auto& [name, bytes] : before) {
        // One edit was made in each of these four; every other file must stay untouched and get no
        // backup.
        const bool edited = name == "stage.emb" || name == "meshes.emb" || name == "hero.emm" || name == "nested.emb";
        EXPECT_EQ(fs::exists(game + "/" + name + ".bak1"), edited) << name;
        // Bounds the backups: an import must not leave a chain of them for one file.
        EXPECT_FALSE(fs::exists(game + "/" + name + ".bak3")) << name;
        if (edited)
            EXPECT_EQ(writers::readFile(game + "/" + name + ".bak1"), bytes) << name;
        else
            EXPECT_EQ(writers::readFile(game + "/" + name), bytes) << name;
    }
    // The backups go first, so that the verification and the second export do not meet them as
    // game files. Removing one that does not exist is no error.
    for (const auto& [name, bytes] : before) fs::remove(game + "/" + name + ".bak1");
    EXPECT_EQ(tavox(inMode(mode, {"verify", game})).status, 0) << tavox(inMode(mode, {"verify", game})).out;

    // A new export gives the edited files back, and every other file as it was.
    const std::string again = dir.file("again");
    ASSERT_EQ(tavox(inMode(mode, {"export", game, "-o", again, "--quiet"})).status, 0);
    const std::map<std::string, std::string> second = filesOf(again);
    // Along with the loop below, this shows that no exported file was lost or added.
    EXPECT_EQ(second.size(), first.size());
    for (const auto& [file, hash] : first) {
        if (file == picture) {
            // Compared as decoded pixels, not as PNG bytes, since the second file is encoded anew.
            // They must be equal exactly, not just nearly.
            const Picture edited = readPicture(out + "/" + file), back = readPicture(again + "/" + file);
            EXPECT_EQ(back.rgba, edited.rgba);
        } else if (file == obj) {
            const std::vector<float> edited = objPositions(out + "/" + file), back = objPositions(again + "/" + file);
            ASSERT_EQ(back.size(), edited.size());
            // The coordinates pass through decimal text and back, hence the small tolerance, far
            // below the one unit they were moved.
            for (size_t i = 0; i < back.size(); ++i) EXPECT_NEAR(back[i], edited[i], 1e-5f) << i;
        } else if (file == json || file == raw) {
            EXPECT_EQ(readText(again + "/" + file), readText(out + "/" + file)) << file;
        } else {
            // A file absent from the second export gives an empty text here, so it is reported by
            // name where at() would throw.
            EXPECT_EQ(second.count(file) ? second.at(file) : "", hash) << file;
        }
    }
    // Nothing more to put back.
    const CliRun nothing = tavox({"import", again, "--dry-run"});
    EXPECT_EQ(nothing.status, 0);
    EXPECT_EQ(nothing.out, "");
}

INSTANTIATE_TEST_SUITE_P(BothOrders, ImportRoundTrip, ::testing::ValuesIn(test::kBothModes),
                         [](const auto& info) { return test::modeName(info.param); });

// The starting point of the tests below: a little-endian game folder and a fresh export of it. The
// temporary folder is declared first, so it exists before the constructor body fills it and is the
// last member to go.
struct Exported {
    test::TempDir dir;
    std::string game, out;
    Exported() {
        game = makeGame(dir, EndianMode::Little);
        out = dir.file("out");
        EXPECT_EQ(tavox({"export", game, "-o", out, "--quiet"}).status, 0);
    }
    // Takes a path as the manifest writes it, relative to the export folder, such as
    // "game/stage.emb/floor.png".
    std::string file(const std::string& rel) const { return out + "/" + rel; }
};

TEST(ImportCli, AGameFileChangedSinceTheExportIsRefusedUnlessForced) {
    Exported e;
    repaint(e.file("game/stage.emb/floor.png"));
    Bytes stage = writers::readFile(e.game + "/stage.emb");
    // One bit of the last byte flips and the length stays the same, so the file's size alone
    // cannot give the change away.
    stage.back() ^= 1;
    writers::writeFile(e.game + "/stage.emb", stage);
    const CliRun refused = tavox({"import", e.out});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("changed since the export (--force puts the changes in anyway)"), std::string::npos)
        << refused.err;
    EXPECT_EQ(writers::readFile(e.game + "/stage.emb"), stage);
    EXPECT_FALSE(fs::exists(e.game + "/stage.emb.bak1"));
    const CliRun forced = tavox({"import", e.out, "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    // The backup holds the file as it was just before the import, with the flipped bit, and not
    // the state at the time of the export.
    EXPECT_EQ(writers::readFile(e.game + "/stage.emb.bak1"), stage);
}

// Moves the first vertex of the first mesh of a .glb along x.
void moveFirstVertex(const std::string& glb, float by) {
    // A .glb starts with a 12-byte header; the length of the JSON chunk follows at 12, its type at
    // 16 and its text at 20.
    Bytes b = writers::readFile(glb);
    uint32_t jsonLength = 0;
    std::memcpy(&jsonLength, b.data() + 12, 4);
    const test::Json doc = test::Json::parse(std::string(b.begin() + 20, b.begin() + 20 + jsonLength));
    const test::Json& accessor = doc["accessors"][doc["meshes"][0]["primitives"][0]["attributes"]["POSITION"].integer()];
    const test::Json& view = doc["bufferViews"][accessor["bufferView"].integer()];
    // Past the JSON text come the 8 bytes of the next chunk's header and then the binary data.
    // Both byteOffset members are optional in glTF and count as 0 when left out. The sum is where
    // the first vertex's x stands.
    size_t at = 20 + jsonLength + 8 + (view.has("byteOffset") ? view["byteOffset"].integer() : 0) +
                (accessor.has("byteOffset") ? accessor["byteOffset"].integer() : 0);
    float x = 0;
    // Copied with memcpy, as the position need not be aligned for a float. The bytes are
    // little-endian in the file, so this relies on a machine of the same order. Four bytes replace
    // four, and the chunk lengths stay right.
    std::memcpy(&x, b.data() + at, 4);
    x += by;
    std::memcpy(b.data() + at, &x, 4);
    writers::writeFile(glb, b);
}

// A model's glTF, edited, goes back into the model's parts through the glTF
// import form: listed by the dry run, put back with a backup, sound after.
TEST(ImportCli, AModelsGltfGoesBackIntoItsParts) {
    Exported e;
    const std::string glb = "game/dancer_01.obj.emo/dancer_01.obj.emo.glb";
    ASSERT_TRUE(fs::exists(e.file(glb)));
    moveFirstVertex(e.file(glb), 0.25f);
    const CliRun dry = tavox({"import", e.out, "--dry-run", "--resize"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    // The edited model counts as one change, even though a model is made of several parts.
    ASSERT_EQ(lines(dry.out).size(), 1u) << dry.out;
    EXPECT_NE(dry.out.find("dancer_01.obj.emo: block 1 ("), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("): the glTF binary model " + glb + "\n"), std::string::npos) << dry.out;
    const Bytes before = writers::readFile(e.game + "/dancer_01.obj.emo");
    const CliRun run = tavox({"import", e.out, "--resize"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(writers::readFile(e.game + "/dancer_01.obj.emo.bak1"), before);
    EXPECT_NE(writers::readFile(e.game + "/dancer_01.obj.emo"), before);
    EXPECT_EQ(tavox({"verify", e.game + "/dancer_01.obj.emo"}).status, 0);
}

TEST(ImportCli, GameFilesAreFoundUnderRoot) {
    Exported e;
    repaint(e.file("game/stage.emb/floor.png"));
    const std::string moved = e.dir.file("moved");
    fs::rename(e.game, moved);
    // The manifest's source paths still lead to the old folder, which is gone, so without --root
    // the import fails.
    EXPECT_EQ(tavox({"import", e.out}).status, 1);
    const CliRun found = tavox({"import", e.out, "--root", moved});
    EXPECT_EQ(found.status, 0) << found.err;
    // The report names the file by its path in the manifest, although the one written lies under
    // the new root.
    EXPECT_EQ(found.err, e.game + "/stage.emb: 1 change put back\n");
    EXPECT_TRUE(fs::exists(moved + "/stage.emb.bak1"));
}

TEST(ImportCli, DamagedManifestsAndPathsOutsideAreRefused) {
    Exported e;
    // A real edit is waiting in each case. An import that overlooked the damage would write
    // stage.emb, and the comparison at the end of the loop would show it.
    repaint(e.file("game/stage.emb/floor.png"));
    const std::string manifest = readText(e.file("manifest.json"));
    const Bytes stage = writers::readFile(e.game + "/stage.emb");
    const std::string listed = "\"files\":[\"game/stage.emb/floor.png\"]";
    // The text must be there, or the replacements below would have no place to start and
    // std::string::replace would throw.
    ASSERT_NE(manifest.find(listed), std::string::npos);
    // Changes the first match in a copy, so each case carries one defect and starts from the
    // intact manifest.
    const auto with = [&](const std::string& from, const std::string& to) {
        std::string m = manifest;
        m.replace(m.find(from), from.size(), to);
        return m;
    };
    std::string noHashes = manifest;
    for (size_t at; (at = noHashes.find(",\"sha256\":")) != std::string::npos;) {
        // The searched text is 10 characters long, so the value starts at +10. An array ends at
        // its "]", a single text at the quote found from +11 on, past its opening one. The comma
        // goes with the member, which leaves valid JSON behind.
        const size_t end = noHashes[at + 10] == '[' ? noHashes.find(']', at) + 1 : noHashes.find('"', at + 11) + 1;
        noHashes.erase(at, end - at);
    }
    const struct {
        const char* what;
        std::string text;
        std::string message;
    } cases[] = {
        {"a file above the folder", with(listed, "\"files\":[\"../floor.png\"]"), "a file outside the folder: ../floor.png"},
        {"an absolute path", with(listed, "\"files\":[\"/etc/passwd\"]"), "a file outside the folder: /etc/passwd"},
        {"a way up inside", with(listed, "\"files\":[\"game/../../x.png\"]"), "a file outside the folder"},
        {"cut short", manifest.substr(0, manifest.size() / 2), "The manifest is damaged: line 1, column"},
        {"not JSON", "\x01\x02", "The manifest is damaged: line 1, column 1: a value expected"},
        {"no blocks", "{\"options\":{}}", "The manifest is damaged: the options has no \"byteOrder\""},
        {"a source it does not name", with("\"source\":\"" + e.game, "\"source\":\"x" + e.game),
         "names no source of the manifest"},
        {"nested without end", std::string(100000, '['), "nested too deeply"},
        {"an older export", noHashes, kOlderManifest},
    };
    // The messages are looked for as parts of the output, since a path or a column number may
    // surround them. The 100000 open brackets must end in a message too, not in an exhausted
    // stack.
    for (const auto& c : cases) {
        writeText(e.file("manifest.json"), c.text);
        const CliRun run = tavox({"import", e.out});
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
        EXPECT_EQ(writers::readFile(e.game + "/stage.emb"), stage) << c.what;
    }
    // A symbolic link in the folder is never followed.
    writeText(e.file("manifest.json"), manifest);
    // The repainted picture moves out of the folder and a link takes its place, so following the
    // link would list a change. The dry run lists none and still exits 0: the link counts as no
    // edit, not as an error.
    const std::string elsewhere = e.dir.file("elsewhere.png");
    fs::rename(e.file("game/stage.emb/floor.png"), elsewhere);
    fs::create_symlink(elsewhere, e.file("game/stage.emb/floor.png"));
    const CliRun linked = tavox({"import", e.out, "--dry-run"});
    EXPECT_EQ(linked.status, 0);
    EXPECT_EQ(linked.out, "");
}

TEST(ImportCli, AnEditFailingMidwayLeavesItsFileAsItWasAndTheOthersGoOn) {
    Exported e;
    // Two edits for one game file, the first sound and the second of the wrong size, and a third
    // for another file. They show that a game file gets either all of its changes or none.
    repaint(e.file("game/stage.emb/floor.png"));
    writePicture(e.file("game/stage.emb/sky.png"), Picture(8, 8));  // the texture is 32x16
    changeFirstValue(e.file("game/hero.emm/hero.emm.json"));
    const Bytes stage = writers::readFile(e.game + "/stage.emb"), hero = writers::readFile(e.game + "/hero.emm");
    const CliRun run = tavox({"import", e.out});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("tavox: " + e.game + "/stage.emb: block 3 (game/stage.emb/stage.emb/sky.dds): The picture is 8x8, the texture 32x16"),
              std::string::npos)
        << run.err;
    // The failure in stage.emb does not stop hero.emm from being written, yet the run as a whole
    // exits 1.
    EXPECT_NE(run.err.find(e.game + "/hero.emm: 1 change put back"), std::string::npos) << run.err;
    EXPECT_EQ(writers::readFile(e.game + "/stage.emb"), stage);
    // A file whose edits failed gets no backup either, since nothing of it was replaced.
    EXPECT_FALSE(fs::exists(e.game + "/stage.emb.bak1"));
    EXPECT_NE(writers::readFile(e.game + "/hero.emm"), hero);
    EXPECT_EQ(writers::readFile(e.game + "/hero.emm.bak1"), hero);
    // Nothing of the work folder is left behind.
    for (const fs::directory_entry& f : fs::directory_iterator(e.out))
        EXPECT_EQ(f.path().filename().string().rfind(".tavox-work-", 0), std::string::npos);
}

TEST(SetCli, AMaterialValueTakesItsOwnNumberOfBytes) {
    for (EndianMode mode : test::kBothModes) {
        test::TempDir dir;
        const std::string game = makeGame(dir, mode);
        const std::string emm = game + "/hero.emm";
        // The first value of 4 bytes ("..._W=0x") and the first of 8.
        int wide = -1, narrow = -1;
        // The block numbers are taken from the tree's own listing. Note the names: wide is the
        // block with a value of 4 bytes, narrow the one with 8.
        for (const std::string& line : lines(tavox(inMode(mode, {"tree", emm})).out)) {
            const size_t eq = line.find("=0x");
            if (eq == std::string::npos) continue;
            // The number follows the indent, and std::stoi stops at the tab behind it.
            const int n = std::stoi(line.substr(line.find_first_not_of(' ')));
            // What follows "=0x" up to the end of the line: "=0x0000803F" gives 8 digits, thus 4
            // bytes. The tests against 0 below keep the first match of each kind.
            const size_t digits = line.size() - eq - 3;
            if (digits == 8 && wide < 0) wide = n;
            if (digits == 16 && narrow < 0) narrow = n;
        }
        ASSERT_GE(wide, 0);
        ASSERT_GE(narrow, 0);
        const Bytes original = writers::readFile(emm);
        const struct {
            int block;
            std::string value;
            int status;
            std::string err;
        } cases[] = {
            {wide, "0x00", 1, std::string(kValueSizeRefusal) + ": " + emm + "\n"},
            {wide, "0x0001020304050607", 1, "The value takes 4 bytes, not 8: " + emm + "\n"},
            {narrow, "0x0000803F", 1, "The value takes 8 bytes, not 4: " + emm + "\n"},
            {wide, "0x0000803G", 2, "tavox: set needs the value's bytes as hexadecimal digits, as 0x0000803F\n"},
            {0, "0x0000803F", 1, "tavox: set does not apply to a block of type \"File\"\n"},
            {1, "0x0000803F", 1, "tavox: set applies to a material value, not a block of type \"#EMM\"\n"},
        };
        // Wrong digits are a usage error, 2; a wrong size or a wrong kind of block is a refusal,
        // 1. None of them may touch the file, so every case starts from the same bytes.
        for (const auto& c : cases) {
            const CliRun run = tavox(inMode(mode, {"set", emm, "--block", std::to_string(c.block), c.value}));
            EXPECT_EQ(run.status, c.status) << c.value;
            EXPECT_EQ(run.err, c.err) << c.value;
            EXPECT_EQ(writers::readFile(emm), original) << c.value;
        }
        const CliRun set = tavox(inMode(mode, {"set", emm, "--block", std::to_string(wide), "0x0000803F"}));
        EXPECT_EQ(set.status, 0) << set.err;
        EXPECT_EQ(set.out, "0x0000803F\n");
        EXPECT_EQ(writers::readFile(emm + ".bak1"), original);
        const Bytes now = writers::readFile(emm);
        ASSERT_EQ(now.size(), original.size());
        size_t differing = 0;
        for (size_t i = 0; i < now.size(); ++i) differing += now[i] != original[i];
        // At most 4 and not exactly 4, because the old value may share bytes with the new one.
        // More would mean that something beside the value was written.
        EXPECT_LE(differing, 4u);
        EXPECT_NE(tavox(inMode(mode, {"tree", emm})).out.find("=0x0000803F\n"), std::string::npos);
        // The bytes stand in the file in the order given, whatever the byte order.
        const std::string bytes = readText(emm);
        // The length is given because the text starts with a zero byte: without it the string
        // would be empty, and an empty string is found anywhere.
        EXPECT_NE(bytes.find(std::string("\x00\x00\x80\x3F", 4)), std::string::npos);
    }
}

TEST(SetCli, HexBytes) {
    // The 0x in front is optional, blanks may stand between whole bytes, and digits may be of
    // either case.
    EXPECT_EQ(parseHexBytes("0x0000803F"), (std::vector<uint8_t>{0, 0, 0x80, 0x3F}));
    EXPECT_EQ(parseHexBytes("0a 0B"), (std::vector<uint8_t>{10, 11}));
    // Refused are no digits at all, an odd number of them, a blank that splits a byte and letters
    // beyond F.
    for (const char* bad : {"", "0x", "0x123", "0x12 3", "0xZZ", "1 2"}) EXPECT_FALSE(parseHexBytes(bad)) << bad;
}

}  // namespace
}  // namespace tavox
