// The command line's texture, move-table and shader pieces: `tavox bcm`,
// `tavox shader`, `tavox extract` to PNG, and the demo files of both byte
// orders.

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "cli/cli.h"
#include "formats/bcm.h"
#include "formats/dds_image.h"
#include "formats/shader_disasm.h"
#include "formats/shader_tokens.h"
#include "support/shader_samples.h"
#include "support/test_support.h"
#include "support/writer_helpers.h"
#include "writers/bcm_writer.h"
#include "writers/containers.h"
#include "writers/dds_writers.h"

namespace tavox {
namespace {

// What one call of the command line leaves behind. Status, output and error text are kept apart,
// so a test can check which stream a message went to, and err doubles as the explanation when a
// status check fails.
struct CliRun {
    int status;
    std::string out, err;
};

// Calls runCli in the test's own process with string streams in place of the console. The
// arguments start at the command or a leading option; no program name goes in front.
CliRun run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    int status = runCli(args, out, err);
    return {status, out.str(), err.str()};
}

// The expected text comes from reading the same table bytes directly with readBcmTables and
// joining listings 0, 1 and 2, so the command must find the right block, use the right byte order
// and add nothing of its own.
TEST(CliBcm, PrintsTheThreeListingsInEitherByteOrder) {
    test::TempDir dir;
    for (EndianMode mode : test::kBothModes) {
        const std::string path = dir.write("moves.emb", writers::writeEmb(mode, {{writers::writeBcm(mode, writers::sampleBcm()), "moves.bcm"}}));
        std::vector<std::string> args = {"bcm", path, "--name", "moves.bcm"};
        // Little endian is run without an option, which also checks that it is the default. The
        // option for big endian goes before the command name.
        if (mode == EndianMode::Big) args.insert(args.begin(), "--big");
        CliRun r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        BCMTables tables;
        InputStream in;
        const writers::Bytes bcm = writers::writeBcm(mode, writers::sampleBcm());
        in.openMemory(bcm.data(), bcm.size());
        ASSERT_TRUE(readBcmTables(mode, in, 0, tables));
        EXPECT_EQ(r.out, bcmListing(tables, 0) + bcmListing(tables, 1) + bcmListing(tables, 2));
        // The comparison above uses bcmListing on both sides and would miss a change in its
        // wording, so the opening is also pinned as literal text: 17 characters of heading, 2 line
        // feeds and 22 of the first move make 41.
        EXPECT_EQ(r.out.substr(0, 41), " * SPECIAL MOVES:\n\nFIREBALL_L: V(0) \\>(0)");
    }
}

TEST(CliBcm, RefusesOtherBlocks) {
    test::TempDir dir;
    const std::string path = dir.write("x.emb", writers::writeEmb(EndianMode::Little, {{writers::writeDdsSolid(2, 2, 0), "t.dds"}}));
    // The container itself counts as block 1, so the texture inside it is block 2.
    CliRun r = run({"bcm", path, "--block", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tavox: the block is not a BCM block (type \"DDS\")\n");
    // Status 2 means that no block was chosen, while status 1 above means that a block was found
    // but has the wrong type.
    EXPECT_EQ(run({"bcm", path}).status, 2);
}

// The shader view's text: the description, a blank line, the disassembly;
// shaders are stored the same in either byte order.
TEST(CliShader, PrintsTheViewsTextInEitherByteOrder) {
    test::TempDir dir;
    const writers::Bytes sample = writers::writeShaderTokens(writers::shaderSampleTokens(writers::ShaderSample::Pixel30));
    writers::PixelShaderOptions open;
    // Leaves out the token that closes the shader, so the listing has to stop at the end of the
    // block.
    open.flaw = writers::ShaderFlaw::NoEndToken;
    const writers::Bytes unended = writers::writePixelShader(open);
    // The shader bytes are built once, outside the loop; the container around them is what changes
    // with the byte order.
    for (EndianMode mode : test::kBothModes) {
        const std::string path = dir.write("shaders.emb", writers::writeEmb(mode, {{sample, "sample.pso"},
                                                                                   {unended, "open.pso"},
                                                                                   {writers::writeDdsSolid(2, 2, 0), "t.dds"}}));
        const std::string order = mode == EndianMode::Big ? "--big" : "--little";
        CliRun r = run({order, "shader", path, "--name", "sample.pso"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, shaderListing(sample.data(), sample.size()));
        // A token is 4 bytes, hence the division. The head is spelled out because the check above
        // compares shaderListing with itself.
        const std::string head = "Pixel shader 3.0 (version token 0xFFFF0300)\nSize: " + std::to_string(sample.size() / 4) +
                                 " tokens (" + std::to_string(sample.size()) + " bytes)\nWell formed\n\nps_3_0\n";
        EXPECT_EQ(r.out.substr(0, head.size()), head);
        r = run({order, "shader", path, "--name", "open.pso"});
        // A malformed shader still counts as listed: the status stays 0 and the problem is told in
        // the text, after the last instruction that could be read.
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, shaderListing(unended.data(), unended.size()));
        EXPECT_NE(r.out.find("mov oC0, r0\n// Stopped: no end token (0x0000FFFF) inside the block\n"), std::string::npos);
        r = run({order, "shader", path, "--name", "t.dds"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "tavox: the block is not a shader block (type \"DDS\")\n");
        EXPECT_EQ(run({order, "shader", path}).status, 2);
    }
    EXPECT_NE(run({"--help"}).out.find("  shader FILE BLOCK "), std::string::npos);
}

TEST(CliExtract, TextureToPng) {
    test::TempDir dir;
    // Opaque pixels with a gradient each way: x goes to the upper half of bits 16 to 23 and y to
    // the upper half of bits 8 to 15, so x = 7, y = 3 gives 0xFF703000.
    auto image = writers::makeImage(8, 4, [](uint32_t x, uint32_t y) { return 0xFF000000u | x << 20 | y << 12; });
    const std::string path = dir.write("t.dds", writers::writeDdsImage(dds::Format::BC1, image, 0));
    CliRun r = run({"extract", path, "--block", "1", "-o", dir.file("t.png")});
    EXPECT_EQ(r.status, 0) << r.err;
    const writers::Bytes png = writers::readFile(dir.file("t.png"));
    // The 8 signature bytes and the 25-byte IHDR chunk make 33, so the indexing below stays in
    // range. Width and height are big-endian in bytes 16 to 19 and 20 to 23, which puts small
    // values in bytes 19 and 23.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png[1], 'P');
    EXPECT_EQ(png[19], 8);  // width 8 in the IHDR
    EXPECT_EQ(png[23], 4);  // height 4

    // Not a texture that can be decoded: the message and status 1.
    writers::Bytes bad = writers::writeDdsSolid(4, 4, 0);
    // Byte 92 is the lowest byte of the red mask in the DDS header, counted from the start of the
    // file.
    bad[92] = 0x12;  // masks of no known format
    const std::string badPath = dir.write("bad.dds", bad);
    r = run({"extract", badPath, "--block", "1", "-o", dir.file("bad.png")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Unable to decode texture: unsupported pixel format: " + badPath + "\n");
}

// The demo files: both sets list the new textures, move table and shaders,
// and every texture decodes.
TEST(Demo, TexturesMovesAndShaders) {
    test::TempDir dir;
    CliRun r = run({"demo", dir.path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    for (EndianMode mode : test::kBothModes) {
        // The little-endian set lies in the demo directory itself, the big-endian one in its
        // "console" subdirectory.
        const std::filesystem::path base = mode == EndianMode::Little ? dir.path() : dir.path() / "console";
        const std::string big = mode == EndianMode::Big ? "--big" : "--little";

        CliRun moves = run({big, "bcm", (base / "moves.bcm").string(), "--block", "1"});
        EXPECT_EQ(moves.status, 0);
        EXPECT_NE(moves.out.find("HURRICANE_KICK: V(2) <\\(2) <-(2) ^(1) </(1) />(1) \n"), std::string::npos);

        // Two files go into one listing, so the loop below has to keep track of which file a row
        // belongs to.
        CliRun tree = run({big, "tree", "--long", (base / "textures.emb").string(), (base / "shaders.emb").string()});
        ASSERT_EQ(tree.status, 0);
        std::set<dds::Format> formats;
        bool mips = false, cube = false;
        int textures = 0, shaders = 0;
        std::istringstream lines(tree.out);
        std::string file;
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> f;
            std::istringstream cells(line);
            for (std::string c; std::getline(cells, c, '\t');) f.push_back(c);
            // Block rows have five cells separated by tabs; other lines are passed over.
            if (f.size() != 5) continue;
            // A "File" row comes before the rows of its blocks, and its path holds until the next
            // such row.
            if (f[4] == "File") file = f[1];
            // The offset is printed in hexadecimal, the size in decimal.
            const int64_t offset = std::stoll(f[2], nullptr, 16), size = std::stoll(f[3]);
            const writers::Bytes all = writers::readFile(file);
            const writers::Bytes block(all.begin() + offset, all.begin() + offset + size);
            if (f[4] == "DDS") {
                ++textures;
                dds::DdsInfo info;
                ASSERT_TRUE(dds::parseDds(block.data(), block.size(), info)) << line;
                std::vector<uint8_t> rgba;
                // The pixels are not looked at, so one buffer serves all levels; what counts is
                // that each level decodes.
                for (size_t l = 0; l < info.levels.size(); ++l) EXPECT_TRUE(dds::decodeLevel(block.data(), block.size(), info, l, rgba));
                formats.insert(info.format);
                mips = mips || info.levels.size() > 1;
                cube = cube || info.cubeMap;
            } else if (f[4] == "Shader") {
                ++shaders;
                EXPECT_TRUE(checkPixelShader(block.data(), block.size()).wellFormed) << line;
            }
        }
        // The counters, flags and format set are declared inside the loop, so these totals hold
        // for each byte order separately.
        EXPECT_EQ(textures, 5);
        EXPECT_EQ(shaders, 2);
        EXPECT_TRUE(formats.count(dds::Format::BC1) && formats.count(dds::Format::BC3));
        EXPECT_TRUE(mips);
        EXPECT_TRUE(cube);
    }
}

}  // namespace
}  // namespace tavox
