// `tavox verify`, `tavox repack` and `inject --resize` on the command line:
// every file our writers make verifies and repacks to its own bytes; a
// damaged one is reported block by block; a file of another size goes in
// only when asked to.

#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli.h"
#include "fuzz/corpus.h"
#include "support/json_reader.h"
#include "support/test_support.h"
#include "support/writer_helpers.h"
#include "writers/containers.h"

namespace tavox {
namespace {

using writers::Bytes;

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the command inside the test process, with its output and error text caught in string
// streams; the status is what runCli returns.
CliRun tavox(std::vector<std::string> args) {
    std::ostringstream out, err;
    int status = runCli(args, out, err);
    return {status, out.str(), err.str()};
}

std::vector<std::string> inMode(EndianMode mode, std::vector<std::string> args) {
    // The flag goes in front of the command name. Little-endian needs none, as the other tests
    // here show by running without it.
    if (mode == EndianMode::Big) args.insert(args.begin(), "--big");
    return args;
}

TEST(RepackCli, EveryFileOurWritersMakeVerifiesAndRepacksToItsOwnBytes) {
    test::TempDir dir;
    size_t checked = 0;
    for (const fuzzing::SampleFile& f : fuzzing::sampleFiles()) {
        // The prefix keeps samples that share a name in both byte orders from overwriting one
        // another.
        const std::string path = dir.write((f.mode == EndianMode::Big ? "big-" : "little-") + f.name, f.bytes);
        const CliRun verify = tavox(inMode(f.mode, {"verify", path}));
        EXPECT_EQ(verify.status, 0) << f.name << "\n" << verify.out << verify.err;
        EXPECT_EQ(verify.out, "") << f.name;
        // One output path serves all the samples, so from the second one on repack also has to
        // replace an existing file.
        const std::string out = dir.file("repacked");
        const CliRun repack = tavox(inMode(f.mode, {"repack", path, "-o", out}));
        EXPECT_EQ(repack.status, 0) << f.name << ": " << repack.err;
        EXPECT_EQ(writers::readFile(out), f.bytes) << f.name;
        ++checked;
    }
    // Without this floor an empty sample list would pass the loop unseen.
    EXPECT_GT(checked, 20u);
}

TEST(RepackCli, VerifyNamesTheBlockAndWhatIsWrong) {
    test::TempDir dir;
    Bytes b = writers::writeEmb(EndianMode::Little, {{writers::writeDdsSolid(4, 4, 0xFF0000FF), "a.dds"},
                                                    {writers::writeDdsSolid(4, 4, 0xFF00FF00), "b.dds"}});
    // Entry b's data offset (its slot at 40) made to point at entry a's data.
    const uint32_t aData = b[32] | b[33] << 8;
    // Offsets count from the entry's own slot: a's data lies at 32 + aData, which seen from slot
    // 40 is aData - 8. Both entries then lead to the same place.
    const uint32_t toA = aData + 32 - 40;
    for (int i = 0; i < 4; ++i) b[40 + i] = static_cast<uint8_t>(toA >> (8 * i));
    const std::string path = dir.write("bad.emb", b);
    const CliRun text = tavox({"verify", path});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out, path + ": block 1 (bad.emb): entry 0 and entry 1 point at the same bytes\n");
    const CliRun json = tavox({"verify", path, "--json"});
    EXPECT_EQ(json.status, 1);
    const test::Json doc = test::Json::parse(json.out);
    EXPECT_FALSE(doc["ok"].boolean);
    EXPECT_EQ(doc["files"].items[0]["problems"].items[0]["block"].number, 1);
    // Repack has to refuse what verify reports, and for the same reason.
    const CliRun repack = tavox({"repack", path, "-o", dir.file("out")});
    EXPECT_EQ(repack.status, 1);
    EXPECT_NE(repack.err.find("point at the same bytes"), std::string::npos) << repack.err;
}

TEST(RepackCli, InjectTakesAnotherSizeOnlyWithResize) {
    test::TempDir dir;
    const Bytes original = writers::writeEmb(EndianMode::Little, {{writers::writeDdsSolid(4, 4, 0xFF0000FF), "a.dds"}});
    const std::string path = dir.write("t.emb", original);
    const std::string bigger = dir.write("big.dds", writers::writeDdsSolid(8, 8, 0xFF00FF00));
    // Block 1 is the container itself, so its first entry is block 2.
    const CliRun refused = tavox({"inject", path, "--block", "2", "--from", bigger});
    EXPECT_EQ(refused.status, 1);
    // The sizes are a 128-byte DDS header plus four bytes a pixel: 128 + 8 * 8 * 4 = 384 against
    // 128 + 4 * 4 * 4 = 192.
    EXPECT_EQ(refused.err, std::string("Invalid file size (must match target block size)Please export this DDS first to "
                                       "check its properties: ") +
                               bigger + "\nThe file has 384 bytes, the block 192: --resize re-lays out the containers around it\n");
    // A refusal must leave the target byte for byte as it was.
    EXPECT_EQ(writers::readFile(path), original);
    const CliRun resized = tavox({"inject", path, "--block", "2", "--from", bigger, "--resize"});
    EXPECT_EQ(resized.status, 0) << resized.err;
    // The resized file replaces the target in place, and the bytes from before stay beside it as
    // .bak1.
    EXPECT_EQ(writers::readFile(path + ".bak1"), original);
    const CliRun tree = tavox({"tree", path, "--long"});
    EXPECT_NE(tree.out.find("\t384\tDDS"), std::string::npos) << tree.out;
    EXPECT_EQ(tavox({"verify", path}).status, 0);
}

}  // namespace
}  // namespace tavox
