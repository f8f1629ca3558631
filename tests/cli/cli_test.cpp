/*
 * Runs the command line inside the test process and compares its exit status, standard output and
 * standard error with fixed texts. The listing tests feed it 88 bytes of container spelled out in
 * hexadecimal, so their expected offsets can be checked by hand; the extract and inject test
 * builds its container with the writers, and the demo test lists files the program makes itself.
 * Each test works in a temporary folder of its own. Status 0 stands for success, 1 for a refused
 * or failed action and 2 for wrong arguments.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/cli.h"
#include "cli/cli_run.h"
#include "support/json_reader.h"
#include "support/test_support.h"
#include "support/writer_helpers.h"
#include "writers/containers.h"

namespace tavox {
namespace {

using writers::Bytes;

using test::CliRun;
using test::tavox;

// Splits at any run of blanks, so the double spaces and row breaks in the containers below carry
// no meaning. A token that starts with no hexadecimal digit makes std::stoul throw, which fails
// the test.
Bytes hex(const std::string& text) {
    Bytes b;
    std::istringstream in(text);
    std::string byte;
    while (in >> byte) b.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
    return b;
}

// Containers assembled byte by byte, not by the project's writers: H = 0x20,
// two entries (a texture at 0x40 named t1, an animation at 0x50 named m2).
const char* kLittleContainer =
    "23 45 4D 42 FE FF 20 00 01 00 00 00 02 00 00 00  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "20 00 00 00 10 00 00 00 28 00 00 00 08 00 00 00  38 00 00 00 3C 00 00 00 74 31 00 00 6D 32 00 00 "
    "44 44 53 20 00 00 00 00 00 00 00 00 00 00 00 00  23 45 4D 41 00 00 00 00";
// The same 88 bytes of layout with each number's bytes reversed, so one expected listing fits
// both; the magics and names stay as they are. An entry's data offset counts from its own slot:
// 0x20 + 0x20 = 0x40 for the first, 0x28 + 0x28 = 0x50 for the second.
const char* kBigContainer =
    "23 45 4D 42 FF FE 00 20 00 00 00 01 00 00 00 02  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 20 00 00 00 10 00 00 00 28 00 00 00 08  00 00 00 38 00 00 00 3C 74 31 00 00 6D 32 00 00 "
    "44 44 53 20 00 00 00 00 00 00 00 00 00 00 00 00  23 45 4D 41 00 00 00 00";

TEST(Cli, TreeAndOffsetsOfAHandMadeContainerInBothOrders) {
    test::TempDir dir;
    for (auto [bytes, flag] : {std::pair{kLittleContainer, ""}, std::pair{kBigContainer, "--big"}}) {
        std::string path = dir.write("c.emb", hex(bytes));
        std::vector<std::string> args = {"tree", path};
        // An empty flag stands for little-endian; passed on, it would be an empty argument.
        if (*flag) args.insert(args.begin(), flag);
        CliRun tree = tavox(args);
        EXPECT_EQ(tree.status, 0) << tree.err;
        // Blocks are numbered depth first from the file itself, 0, which is why the container is 1
        // and its entries 2 and 3. The --block option takes these numbers.
        EXPECT_EQ(tree.out, "0\t" + path + "\n  1\t#EMB (c.emb)\n    2\tDDS  (t1)\n    3\t#EMA (m2)\n");

        // Counted from the end, because --big may stand in front: the command is next to last
        // either way.
        args[args.size() - 2] = "offsets";
        CliRun offsets = tavox(args);
        EXPECT_EQ(offsets.status, 0);
        EXPECT_EQ(offsets.out,
                  "0x00000000: c.emb(File) Length:88\n"
                  "    0x00000000: c.emb(#EMB) Length:88\n"
                  "        0x00000040: t1(DDS) Length:16\n"
                  "        0x00000050: m2(#EMA) Length:8\n");
    }
}

TEST(Cli, LongTreeAndListingToAFile) {
    test::TempDir dir;
    std::string path = dir.write("c.emb", hex(kLittleContainer));
    CliRun run = tavox({"tree", "--long", path});
    EXPECT_EQ(run.out, "0\t" + path + "\t0x00000000\t88\tFile\n  1\t#EMB (c.emb)\t0x00000000\t88\t#EMB\n"
                       "    2\tDDS  (t1)\t0x00000040\t16\tDDS\n    3\t#EMA (m2)\t0x00000050\t8\t#EMA\n");
    run = tavox({"offsets", path, "-o", dir.file("l.txt")});
    EXPECT_EQ(run.status, 0);
    Bytes listing = writers::readFile(dir.file("l.txt"));
    // The first 35 characters are the first line's 33, its line break and one blank of the next
    // line's indent, enough to show that the listing goes on.
    EXPECT_EQ(std::string(listing.begin(), listing.end()).substr(0, 35), "0x00000000: c.emb(File) Length:88\n ");
}

TEST(Cli, TreeWithTheLayoutsOfItsContainers) {
    test::TempDir dir;
    for (auto [bytes, flag] : {std::pair{kLittleContainer, ""}, std::pair{kBigContainer, "--big"}}) {
        const std::string path = dir.write("c.emb", hex(bytes));
        std::vector<std::string> args = {"tree", "--layout", path};
        if (*flag) args.insert(args.begin(), flag);
        CliRun run = tavox(args);
        EXPECT_EQ(run.status, 0) << run.err;
        // The spans come in file order, then the bytes no span covers. A name takes 3 bytes with
        // its closing zero, so name 0 ends at 0x3A and leaves 0x3B as a gap before name 1 at 0x3C.
        EXPECT_EQ(run.out, "0\t" + path + "\n  1\t#EMB (c.emb)\n"
                           "    0x00000000 0x00000010 header\n"
                           "    0x00000020 0x00000010 entry table\n"
                           "    0x00000030 0x00000008 name table\n"
                           "    0x00000038 0x00000003 name 0\n"
                           "    0x0000003C 0x00000003 name 1\n"
                           "    0x00000040 0x00000010 entry 0\n"
                           "    0x00000050 0x00000008 entry 1\n"
                           "    0x00000010 0x00000010 unclaimed\n"
                           "    0x0000003B 0x00000001 unclaimed\n"
                           "    0x0000003F 0x00000001 unclaimed\n"
                           "    2\tDDS  (t1)\n    3\t#EMA (m2)\n");

        // The same as JSON: a "layout" member on the container alone, and
        // only when asked for.
        args.insert(args.end() - 1, "--json");
        // The option goes in before the path, which stays last. The root is copied into a named
        // value, as the parsed document is a temporary and the references below point into the
        // copy.
        const test::Json tree = test::Json::parse(tavox(args).out)["files"][0]["root"];
        EXPECT_FALSE(tree.has("layout"));
        const test::Json& emb = tree["children"][0];
        const test::Json& layout = emb["layout"];
        EXPECT_TRUE(layout["complete"].boolean);
        EXPECT_EQ(layout["problem"].kind, test::Json::Null);
        EXPECT_EQ(layout["spans"].size(), 7u);
        // Index 6 is the seventh and last span: header, two tables, two names, two entries.
        EXPECT_EQ(layout["spans"][6]["what"].text, "entry 1");
        EXPECT_EQ(layout["spans"][6]["index"].integer(), 1);
        EXPECT_EQ(layout["gaps"].size(), 3u);
        // H, two data offsets (from their slots) and two name offsets (from the start).
        ASSERT_EQ(layout["pointers"].size(), 5u);
        // Pointer 0 is H, so 1 is the first entry's data offset: stored at 0x20, counted from
        // 0x20, with the value 0x20, it leads to 0x40.
        EXPECT_EQ(layout["pointers"][1]["at"].integer(), 0x20);
        EXPECT_EQ(layout["pointers"][1]["base"].integer(), 0x20);
        EXPECT_EQ(layout["pointers"][1]["target"].integer(), 0x40);
        EXPECT_FALSE(emb["children"][0].has("layout"));
        // The arguments now end in --layout, --json and the path, so the third from the end is the
        // one to drop.
        args.erase(args.end() - 3);  // --layout
        EXPECT_FALSE(test::Json::parse(tavox(args).out)["files"][0]["root"]["children"][0].has("layout"));
    }

    // A count the file cannot hold.
    Bytes damaged = hex(kLittleContainer);
    // The low byte of the entry count, 2, becomes 16. An entry takes 8 bytes and 88 - 32 = 56
    // bytes follow the header, hence room for 7. The listing reports this and still exits 0.
    damaged[12] = 0x10;
    CliRun run = tavox({"tree", "--layout", dir.write("d.emb", damaged)});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("\n    incomplete: the entry table holds 16 entries, the file room for 7\n"), std::string::npos)
        << run.out;
}

TEST(Cli, ExtractDumpInjectAndTheirFailures) {
    test::TempDir dir;
    Bytes tex = writers::writeDdsSolid(2, 2, 0xFF00FF00);
    // The blocks are then 0 the file, 1 the container, 2 the texture and 3 the animation; the
    // animation's 8 bytes are what the dump of block 3 must give.
    Bytes emb = writers::writeEmb(EndianMode::Little, {{tex, "a.dds"}, {Bytes{'#', 'E', 'M', 'A', 0, 0, 0, 0}, "m.ema"}});
    std::string path = dir.write("s.emb", emb);

    CliRun run = tavox({"extract", path, "--name", "a.dds", "-o", dir.file("a.out")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(writers::readFile(dir.file("a.out")), tex);
    run = tavox({"dump", path, "--block", "3", "-o", dir.file("m.out")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(writers::readFile(dir.file("m.out")).size(), 8u);

    // Extract is not offered for animation blocks, inject not for the container.
    run = tavox({"extract", path, "--name", "m.ema", "-o", dir.file("x")});
    EXPECT_EQ(run.status, 1);
    run = tavox({"inject", path, "--block", "1", "--from", dir.file("a.out")});
    EXPECT_EQ(run.status, 1);

    Bytes other = writers::writeDdsSolid(2, 2, 0xFFFF0000);
    // Another colour at the same 2 by 2 pixels has the same size, so this needs no --resize. The
    // original goes to .bak1, and the extraction that follows proves the new bytes are in the
    // container.
    run = tavox({"inject", path, "--name", "a.dds", "--from", dir.write("red.dds", other)});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(path + ".bak1"));
    run = tavox({"extract", path, "--name", "a.dds", "-o", dir.file("b.out")});
    EXPECT_EQ(writers::readFile(dir.file("b.out")), other);

    // A message box becomes "TEXT: TITLE" on stderr and status 1; the
    // refusal of another size is followed by the way to let it in.
    run = tavox({"inject", path, "--name", "a.dds", "--from", dir.write("big.dds", Bytes(1000, 1))});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Invalid file size (must match target block size)Please export this DDS first to check its "
                       "properties: " + dir.file("big.dds") +
                           "\nThe file has 1000 bytes, the block 144: --resize re-lays out the containers around it\n");
    run = tavox({"tree", dir.file("missing.emb")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Unable to open: " + dir.file("missing.emb") + "\n");
}

TEST(Cli, UsageErrors) {
    test::TempDir dir;
    std::string path = dir.write("c.emb", hex(kLittleContainer));
    // In order: no command, an unknown one, no path, no block chosen, a block beyond the last one
    // (3), a block that is no number, a dump without an output, an unknown option. They exit with
    // 2, apart from the 1 of a failed action.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"frobnicate"}, {"tree"}, {"extract", path, "-o", "x"}, {"extract", path, "--block", "99", "-o", "x"},
             {"extract", path, "--block", "two", "-o", "x"}, {"dump", path, "--block", "1"}, {"tree", path, "--bogus"}}) {
        EXPECT_EQ(tavox(args).status, 2) << ::testing::PrintToString(args);
    }
    EXPECT_EQ(tavox({"--version"}).status, 0);
    EXPECT_NE(tavox({"--help"}).out.find("usage: tavox"), std::string::npos);
}

TEST(Cli, DemoFilesAreWrittenAndListed) {
    test::TempDir dir;
    CliRun run = tavox({"demo", dir.file("demo")});
    // The demo command prints one path a line, and the loop hands each back to tree; after a
    // failed run there would be nothing worth listing.
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream files(run.out);
    std::string file;
    int count = 0;
    while (std::getline(files, file)) {
        ++count;
        CliRun tree = tavox({"tree", file});
        EXPECT_EQ(tree.status, 0) << file << tree.err;
    }
    // Without a lower bound, an empty output would pass, since the loop would check nothing.
    EXPECT_GE(count, 3);
    // The console copies list in the console byte order.
    CliRun console = tavox({"--big", "tree", dir.file("demo/console/stage.emb")});
    EXPECT_EQ(console.status, 0);
    EXPECT_NE(console.out.find("DDS  (floor.dds)"), std::string::npos);
}

}  // namespace
}  // namespace tavox
