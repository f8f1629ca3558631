#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "assets/files.h"
#include "assets/output_file.h"
#include "commands/session.h"
#include "support/test_support.h"
#include "support/writer_helpers.h"
#include "writers/containers.h"

namespace tavox {
namespace {

using writers::Bytes;
namespace fs = std::filesystem;

Bytes sampleContainer() {
    Bytes tex = writers::writeDdsSolid(64, 64, 0xFF336699);
    return writers::writeEmb(EndianMode::Little, {{tex, "a.dds"}, {tex, "b.dds"}});
}

TEST(Emz, OpeningInflatesInPlaceAndKeepsTheCompressedFile) {
    test::TempDir dir;
    Bytes plain = sampleContainer();
    Bytes packed = writers::writeEmz(plain);
    std::string x = dir.write("x.emb", packed);
    test::ScriptedInterface ui;
    Session session(ui);
    ASSERT_TRUE(session.loadFile(x));
    EXPECT_EQ(writers::readFile(x), plain);
    EXPECT_EQ(writers::readFile(x + ".compressed"), packed);
    EXPECT_EQ(session.tree().topLevelItems()[0]->children()[0]->block()->typeTag, "#EMB");

    // Opening again lists the plain file without touching the disk.
    auto before = fs::last_write_time(x);
    ASSERT_TRUE(session.loadFile(x));
    EXPECT_EQ(fs::last_write_time(x), before);
    EXPECT_EQ(writers::readFile(x + ".compressed"), packed);
    EXPECT_FALSE(fs::exists(x + ".compressed.bak1"));
}

TEST(Emz, LeftoverCompressedFileIsMovedAsideAndTheNextOpeningInflates) {
    test::TempDir dir;
    Bytes plain = sampleContainer();
    Bytes packed = writers::writeEmz(plain);
    std::string x = dir.write("x.emb", packed);
    dir.write("x.emb.compressed", {'o', 'l', 'd'});
    test::ScriptedInterface ui;
    Session session(ui);
    EXPECT_FALSE(session.loadFile(x));
    EXPECT_EQ(writers::readFile(x), packed);  // untouched
    EXPECT_EQ(writers::readFile(x + ".compressed.bak1"), (Bytes{'o', 'l', 'd'}));
    EXPECT_FALSE(fs::exists(x + ".compressed"));
    ASSERT_TRUE(session.loadFile(x));
    EXPECT_EQ(writers::readFile(x), plain);
}

TEST(Emz, StreamMayStartAfterTheHeader) {
    // Start offsets 16 to 129 are tried; the bytes before the real stream
    // cannot begin one, and only the successful attempt's output remains.
    test::TempDir dir;
    Bytes plain = sampleContainer();
    for (size_t junk : {size_t{0}, size_t{4}, size_t{113}}) {
        std::string x = dir.write("x" + std::to_string(junk) + ".emb", writers::writeEmz(plain, junk));
        ASSERT_TRUE(inflateEmz(x)) << junk;
        EXPECT_EQ(writers::readFile(x), plain) << junk;
    }
    // Offset 130 is one too far.
    std::string late = dir.write("late.emb", writers::writeEmz(plain, 114));
    EXPECT_FALSE(inflateEmz(late));
}

TEST(Emz, FileWithoutAValidStreamIsNotListed) {
    test::TempDir dir;
    Bytes bad = {'#', 'E', 'M', 'Z'};
    bad.resize(200, 0x07);  // every start offset declares a reserved block type
    Bytes tiny = {'#', 'E', 'M', 'Z', 1, 2, 3};
    Bytes cut = writers::writeEmz(sampleContainer());
    cut.resize(cut.size() / 2);  // the stream ends before its last block
    for (const Bytes& bytes : {bad, tiny, cut}) {
        std::string x = dir.write("bad.emb", bytes);
        fs::remove(x + ".compressed");
        test::ScriptedInterface ui;
        Session session(ui);
        EXPECT_FALSE(session.loadFile(x));
        EXPECT_TRUE(session.tree().topLevelItems().empty());
        // The file keeps its compressed bytes at its own name, and nothing
        // else is left behind: a later opening tries again.
        EXPECT_EQ(writers::readFile(x), bytes);
        EXPECT_FALSE(fs::exists(x + ".compressed"));
        EXPECT_FALSE(fs::exists(inflationWorkPath(x)));
        EXPECT_FALSE(session.loadFile(x));
        EXPECT_EQ(writers::readFile(x), bytes);
        EXPECT_TRUE(ui.messages.empty());
    }
}

TEST(Emz, WriteFailureIsNotASuccess) {
    test::TempDir dir;
    const Bytes packed = writers::writeEmz(sampleContainer());
    std::string x = dir.write("x.emb", packed);
    ioFaults().failWritePath = inflationWorkPath(x);  // the inflated bytes are written there first
    ioFaults().failWriteAfterBytes = 100;
    EXPECT_FALSE(inflateEmz(x));
    ioFaults().clear();
    EXPECT_EQ(writers::readFile(x), packed);
    EXPECT_FALSE(fs::exists(x + ".compressed"));
    EXPECT_FALSE(fs::exists(inflationWorkPath(x)));
}

// Streams made by other deflate implementations inflate too.
TEST(Emz, OtherDeflateImplementations) {
    test::TempDir dir;
    Bytes plain = sampleContainer();
    std::string plainPath = dir.write("plain.bin", plain);
    struct Tool {
        std::string name;
        std::string command;  // writes the raw stream (possibly followed by a trailer) to stream.bin
    };
    const std::vector<Tool> tools = {
        {"python3", "python3 -c \"import sys,zlib; d=open(sys.argv[1],'rb').read(); c=zlib.compressobj(9,zlib.DEFLATED,-15); "
                    "open(sys.argv[2],'wb').write(c.compress(d)+c.flush())\" '" + plainPath + "' '" + dir.file("stream.bin") + "'"},
        // pigz writes gzip; without a name or time stamp its header is exactly 10 bytes,
        // and the 8-byte trailer after the stream's end is ignored.
        {"pigz", "pigz -n -c -11 '" + plainPath + "' | tail -c +11 > '" + dir.file("stream.bin") + "'"},
    };
    for (const Tool& tool : tools) {
        if (std::system(("command -v " + tool.name + " >/dev/null 2>&1").c_str()) != 0) {
            GTEST_LOG_(INFO) << tool.name << " not installed; skipped";
            continue;
        }
        fs::remove(dir.file("stream.bin"));
        ASSERT_EQ(std::system(tool.command.c_str()), 0) << tool.name;
        Bytes emz = {'#', 'E', 'M', 'Z', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        Bytes stream = writers::readFile(dir.file("stream.bin"));
        ASSERT_FALSE(stream.empty()) << tool.name;
        emz.insert(emz.end(), stream.begin(), stream.end());
        std::string x = dir.write(tool.name + ".emb", emz);
        ASSERT_TRUE(inflateEmz(x)) << tool.name;
        EXPECT_EQ(writers::readFile(x), plain) << tool.name;
    }
}

TEST(Backup, TakesTheFirstFreeOddNumber) {
    test::TempDir dir;
    std::string x = dir.write("x.emb", {1, 2, 3});
    EXPECT_EQ(makeBackup(x), x + ".bak1");
    EXPECT_FALSE(fs::exists(x));
    EXPECT_EQ(writers::readFile(x + ".bak1"), (Bytes{1, 2, 3}));

    dir.write("x.emb", {4});
    dir.write("x.emb.bak3", {9});
    dir.write("x.emb.bak2", {9});  // even numbers are never used
    EXPECT_EQ(makeBackup(x), x + ".bak5");
    EXPECT_EQ(writers::readFile(x + ".bak5"), (Bytes{4}));
    EXPECT_EQ(writers::readFile(x + ".bak3"), (Bytes{9}));
}

}  // namespace
}  // namespace tavox
