// Telling a file's byte order by its structure: every file our writers make
// is found in its own order and exported in auto mode exactly as with the
// right flag; files that hold together either way (or neither) are
// undecided and read in the default order; a folder mixing both orders
// exports with no failure; single-file commands and verify tell a file in
// the other order; blocks that do not hold together are never "ok".

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "cli/cli.h"
#include "cli/cli_run.h"
#include "cli/demo.h"
#include "commands/byte_order_check.h"
#include "fuzz/corpus.h"
#include "support/json_reader.h"
#include "support/test_support.h"
#include "support/writer_helpers.h"
#include "anim/animation.h"
#include "formats/bcm.h"
#include "writers/anim_samples.h"
#include "writers/bcm_writer.h"
#include "writers/containers.h"
#include "writers/model_writers.h"

namespace tavox {
namespace {

namespace fs = std::filesystem;
using test::Json;
using writers::Bytes;

using test::CliRun;
using test::tavox;

Json readJson(const std::string& path) {
    const Bytes b = writers::readFile(path);
    return Json::parse(std::string(b.begin(), b.end()));
}

// Every regular file below `dir` by its path relative to it, but the manifest.
std::map<std::string, Bytes> contentsOf(const fs::path& dir) {
    std::map<std::string, Bytes> out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().lexically_relative(dir).generic_string();
        if (it->is_regular_file() && rel != "manifest.json") out[rel] = writers::readFile(it->path().string());
    }
    return out;
}

// The manifest's block entries with what they say, but the options.
std::string blocksText(const Json& manifest) {
    std::string text;
    for (const Json& b : manifest["blocks"].items) {
        text += b["treePath"].text + " " + b["type"].text + " " + b["action"].text;
        if (b.has("status")) text += " " + b["status"].text;
        text += "\n";
    }
    return text;
}

const char* orderName(EndianMode mode) { return mode == EndianMode::Big ? "big" : "little"; }

TEST(ByteOrderCheck, EveryFileOurWritersMakeIsFoundInItsOwnOrder) {
    test::TempDir dir;
    std::vector<std::string> undecided;
    size_t checked = 0;
    for (const fuzzing::SampleFile& f : fuzzing::sampleFiles()) {
        const std::string path = dir.write(std::string(orderName(f.mode)) + "-" + f.name, f.bytes);
        tavox({"tree", path});  // an "#EMZ" file is inflated in place: the check reads plain files
        const ByteOrderVerdict v = checkByteOrder(path);
        ++checked;
        if (v.found == ByteOrderFound::Undecided) {
            // Only a file whose every multi-byte field reads the same both
            // ways may hold together in both: it lists the same either way.
            EXPECT_EQ(v.undecidedReason(), "it holds together in both byte orders") << path;
            EXPECT_EQ(tavox({"tree", path, "--long"}).out, tavox({"--big", "tree", path, "--long"}).out) << path;
            undecided.push_back(f.name);
            continue;
        }
        EXPECT_EQ(v.found, f.mode == EndianMode::Big ? ByteOrderFound::Big : ByteOrderFound::Little)
            << path << "\nlittle: " << v.littleProblem << "\nbig: " << v.bigProblem;
        EXPECT_EQ(inOtherByteOrder(otherOrder(f.mode), path), true) << path;
        EXPECT_EQ(inOtherByteOrder(f.mode, path), false) << path;
    }
    EXPECT_GT(checked, 20u);
    // Textures and shaders alone have no field that depends on the order.
    EXPECT_LT(undecided.size(), checked / 4) << ::testing::PrintToString(undecided);
}

TEST(ByteOrderCheck, AmbiguousFilesAreUndecidedAndReadInTheDefaultOrder) {
    test::TempDir dir;
    // An empty container whose table offset reads the same both ways.
    Bytes emptyBytes = writers::writeEmb(EndianMode::Little, {});
    emptyBytes[6] = emptyBytes[7] = 0;
    const std::string empty = dir.write("empty.emb", emptyBytes);
    const std::string nothing = dir.write("nothing.bin", {});
    const std::string tiny = dir.write("tiny.emb", {'#', 'E', 'M', 'B'});
    for (const std::string& path : {empty, nothing, tiny}) {
        const ByteOrderVerdict v = checkByteOrder(path);
        EXPECT_EQ(v.found, ByteOrderFound::Undecided) << path;
        EXPECT_EQ(orderToRead(v, EndianMode::Big), EndianMode::Big);
        EXPECT_EQ(orderToRead(v, EndianMode::Little), EndianMode::Little);
    }
    // An entry table that lies outside the file whichever way it is read.
    Bytes broken = writers::writeEmb(EndianMode::Little, {{writers::writeDdsSolid(4, 4, 0xFF0000FF), "a.dds"}});
    broken[6] = broken[7] = 0xF0;
    const std::string neither = dir.write("neither.emb", broken);
    EXPECT_EQ(checkByteOrder(neither).undecidedReason().rfind("it holds together in neither byte order (little-endian: ", 0),
              0u);

    const std::string out = dir.file("out");
    const CliRun run = tavox({"--big", "export", dir.path().string(), "-o", out});
    EXPECT_NE(run.err.find("empty.emb: byte order undecided (it holds together in both byte orders), read as big-endian"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("neither.emb: byte order undecided (it holds together in neither"), std::string::npos)
        << run.err;
    const Json manifest = readJson(out + "/manifest.json");
    EXPECT_EQ(manifest["options"]["byteOrder"].text, "big");
    EXPECT_TRUE(manifest["options"]["autoByteOrder"].boolean);
    for (const Json& s : manifest["sources"].items) {
        EXPECT_EQ(s["byteOrder"].text, "big") << s["path"].text;
        EXPECT_EQ(s["byteOrderFound"].text, "undecided") << s["path"].text;
    }
    // Read as it is, the broken container's entry is garbage: never "ok".
    for (const Json& b : manifest["blocks"].items)
        if (b["source"].text == neither && b.has("status")) {
            EXPECT_EQ(b["status"].text, "suspect") << b["treePath"].text;
            EXPECT_NE(b["message"].text.find("outside"), std::string::npos) << b["message"].text;
        }
}

// Each order's files alone, exported with the right flag and in auto mode:
// the same files, the same blocks and outcomes.
TEST(ByteOrderCheck, AutoExportsEveryFileExactlyAsTheRightFlag) {
    test::TempDir dir;
    for (const fuzzing::SampleFile& f : fuzzing::sampleFiles()) {
        fs::create_directories(dir.path() / orderName(f.mode) / "files");
        writers::writeFile(dir.file(std::string(orderName(f.mode)) + "/files/" + f.name), f.bytes);
    }
    for (const EndianMode mode : {EndianMode::Little, EndianMode::Big}) {
        const std::string files = dir.file(std::string(orderName(mode)) + "/files");
        const std::string right = dir.file(std::string(orderName(mode)) + "/right");
        const std::string automatic = dir.file(std::string(orderName(mode)) + "/auto");
        const CliRun flagged = tavox({"export", files, "-o", right, "--byte-order", orderName(mode)});
        const CliRun detected = tavox({"export", files, "-o", automatic});
        EXPECT_EQ(flagged.status, detected.status) << flagged.err << "\n---\n" << detected.err;
        EXPECT_EQ(contentsOf(right), contentsOf(automatic)) << orderName(mode);
        EXPECT_EQ(blocksText(readJson(right + "/manifest.json")), blocksText(readJson(automatic + "/manifest.json")));
        const Json manifest = readJson(automatic + "/manifest.json");
        for (const Json& s : manifest["sources"].items)
            EXPECT_EQ(s["byteOrder"].text, orderName(mode)) << s["path"].text;
    }
}

TEST(ByteOrderCheck, TheDemoFolderExportsWithNoFailureAndNamesEachFilesOrder) {
    test::TempDir dir;
    const std::string game = dir.file("game");
    writeDemoFiles(game);
    const std::string out = dir.file("out");
    const CliRun run = tavox({"export", game, "-o", out, "--smd"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("suspect"), std::string::npos) << run.err;
    const Json manifest = readJson(out + "/manifest.json");
    for (const Json& s : manifest["sources"].items) {
        const bool console = s["path"].text.find("/console/") != std::string::npos;
        EXPECT_EQ(s["byteOrder"].text, console ? "big" : "little") << s["path"].text;
        EXPECT_NE(s["byteOrderFound"].text, console ? "little" : "big") << s["path"].text;
    }
    for (const Json& b : manifest["blocks"].items)
        if (b.has("status")) {
            EXPECT_EQ(b["status"].text, "ok") << b["treePath"].text;
        }

    // The console copies export as the PC files do, under their own folder:
    // the same files, byte for byte, as a run on the PC files alone.
    const std::string pc = dir.file("pc");
    fs::create_directories(pc);
    for (const auto& e : fs::directory_iterator(game))
        if (e.is_regular_file()) fs::copy_file(e.path(), fs::path(pc) / e.path().filename());
    const std::string pcOut = dir.file("pc-out");
    ASSERT_EQ(tavox({"export", pc, "-o", pcOut, "--smd", "--byte-order", "little"}).status, 0);
    std::map<std::string, Bytes> mixed;
    for (const auto& [path, bytes] : contentsOf(out))
        if (path.rfind("game/console/", 0) != 0) mixed["pc/" + path.substr(5)] = bytes;
    EXPECT_EQ(mixed, contentsOf(pcOut));
}

TEST(ByteOrderCheck, SingleFileCommandsAndVerifyTellAFileInTheOtherOrder) {
    test::TempDir dir;
    const std::vector<writers::EmbEntry> entries = {{writers::writeDdsSolid(4, 4, 0xFF0000FF), "a.dds"}};
    const std::string console = dir.write("console.emb", writers::writeEmb(EndianMode::Big, entries));
    const std::string pc = dir.write("pc.emb", writers::writeEmb(EndianMode::Little, entries));

    const CliRun wrong = tavox({"tree", console});
    EXPECT_EQ(wrong.err, "tavox: " + console +
                             " is in the other byte order: it holds together as a console file (big-endian); read it "
                             "with --big\n");
    const CliRun wrongBig = tavox({"--big", "tree", pc});
    EXPECT_EQ(wrongBig.err, "tavox: " + pc +
                                " is in the other byte order: it holds together as a PC file (little-endian); read it "
                                "without --big\n");
    // The read mode stays as asked: the listing is the one of that mode.
    EXPECT_NE(wrong.out, tavox({"--big", "tree", console}).out);
    EXPECT_EQ(tavox({"--big", "tree", console}).err, "");
    EXPECT_EQ(tavox({"tree", pc}).err, "");

    const CliRun verify = tavox({"verify", console});
    EXPECT_EQ(verify.status, 1);
    EXPECT_EQ(verify.out, console +
                              ": in the other byte order: it holds together as a console file (big-endian); verify it "
                              "with --big\n");
    EXPECT_EQ(tavox({"--big", "verify", console}).status, 0);
}

// Blocks of a kind that holds things, holding nothing, are written but
// not "ok": their files would look like good ones.
TEST(ByteOrderCheck, ABlockThatHoldsNothingOfItsKindIsSuspect) {
    test::TempDir dir;
    dir.write("empty.emm", writers::writeEmm(EndianMode::Little, {}));
    dir.write("empty.bcm", writers::writeBcm(EndianMode::Little, {}));
    const std::string out = dir.file("out");
    const CliRun run = tavox({"export", dir.path().string(), "-o", out, "--byte-order", "little"});
    EXPECT_EQ(run.status, 0) << run.err;
    const Json manifest = readJson(out + "/manifest.json");
    std::map<std::string, std::string> messages;
    for (const Json& b : manifest["blocks"].items)
        if (b.has("status")) {
            EXPECT_EQ(b["status"].text, "suspect") << b["treePath"].text;
            messages[b["type"].text] = b["message"].text;
        }
    EXPECT_EQ(messages["#EMM"], "the material file holds no materials");
    EXPECT_EQ(messages["#BCM"], "the move tables hold no moves");
    EXPECT_NE(run.err.find("suspect: the move tables hold no moves"), std::string::npos) << run.err;
}

std::vector<uint8_t> le32(size_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// The animation and move-table readers list what they can; their checks
// say where the block stops holding together.
TEST(ByteOrderCheck, AnimationsAndMoveTablesThatDoNotHoldTogetherAreTold) {
    writers::BcmLayout bcmLayout;
    const Bytes bcm = writers::writeBcm(EndianMode::Little, writers::sampleBcm(), &bcmLayout);
    const Bytes ema = writers::writeDancerEma(EndianMode::Little);
    struct Case {
        bool isBcm;
        size_t at;
        std::vector<uint8_t> put;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {true, 10, {0xFF, 0x7F}, "the input records of the special moves lie outside the block"},
        {true, 28, {0xF0, 0xFF, 0, 0}, "the name offsets of the special moves lie outside the block"},
        {true, bcmLayout.inputRecords + 192, {17, 0, 0, 0}, "input record 0 counts more than 16 entries"},
        {true, bcmLayout.nameOffsets[1] + 4, le32(bcm.size()), "the name of move 1 of the normal moves lies outside the block"},
        {false, 6, {0xF0, 0xFF}, "the table of animations lies outside the block"},
        {false, 16, {0xFF, 0x7F}, "the table of animations lies outside the block"},
        {false, 12, {0xF0, 0xFF, 0xFF, 0}, "the skeleton section lies outside the block"},
    };
    test::TempDir dir;
    const auto problemOf = [&](bool isBcm, const Bytes& bytes) {
        InputStream in;
        in.open(dir.write("block", bytes));
        const int64_t size = static_cast<int64_t>(bytes.size());
        return isBcm ? bcmStructureProblem(EndianMode::Little, in, 0, size)
                     : animationStructureProblem(EndianMode::Little, in, 0, size);
    };
    EXPECT_EQ(problemOf(true, bcm), "");
    EXPECT_EQ(problemOf(false, ema), "");
    for (const Case& c : cases) {
        Bytes damaged = c.isBcm ? bcm : ema;
        ASSERT_LE(c.at + c.put.size(), damaged.size());
        std::copy(c.put.begin(), c.put.end(), damaged.begin() + static_cast<ptrdiff_t>(c.at));
        EXPECT_EQ(problemOf(c.isBcm, damaged).rfind(c.problem, 0), 0u) << c.problem << ": " << problemOf(c.isBcm, damaged);
    }
}

}  // namespace
}  // namespace tavox
