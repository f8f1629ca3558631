// Inflation of "#EMZ" streams: the fast engine gives exactly what zlib's
// raw inflation gives, for good streams and for damaged ones (cut short,
// corrupted, followed by other data, with Huffman codes that only zlib
// refuses); a failed inflation leaves the file as it was, on a full disk
// too; and a file can be inflated elsewhere without being changed.

#include <gtest/gtest.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <filesystem>
#include <random>

#include "assets/deflate_check.h"
#include "assets/files.h"
#include "assets/inflate.h"
#include "assets/output_file.h"
#include "commands/session.h"
#include "support/test_support.h"
#include "support/writer_helpers.h"
#include "writers/containers.h"

namespace tavox {
namespace {

using writers::Bytes;
namespace fs = std::filesystem;

class BytesSink : public InflateSink {
public:
    Bytes bytes;
    bool write(const uint8_t* data, size_t n) override {
        bytes.insert(bytes.end(), data, data + n);
        return true;
    }
    bool restart() override {
        bytes.clear();
        return true;
    }
};

struct Result {
    InflateOutcome outcome;
    Bytes bytes;
};

Result inflateWith(InflateEngine engine, const Bytes& emz) {
    BytesSink sink;
    const InflateOutcome outcome = inflateEmzStream(EmzSource{"", emz.data(), emz.size()}, sink, {}, engine);
    return {outcome, outcome == InflateOutcome::Done ? sink.bytes : Bytes{}};
}

Bytes withHeader(const Bytes& stream, size_t junk = 0, uint8_t junkByte = 0x07) {
    Bytes emz = {'#', 'E', 'M', 'Z', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    emz.insert(emz.end(), junk, junkByte);
    emz.insert(emz.end(), stream.begin(), stream.end());
    return emz;
}

// Plain data of several kinds: text-like, mesh-like floats, noise.
Bytes plainData(std::mt19937& rng, size_t n) {
    Bytes b(n);
    const int kind = static_cast<int>(rng() % 3);
    for (size_t i = 0; i < n; ++i) {
        if (kind == 0) b[i] = static_cast<uint8_t>("tavox fighting "[rng() % 15]);
        else if (kind == 1) b[i] = static_cast<uint8_t>((i % 4 == 3) ? 0x3F : (i * 7) & 0xFF);
        else b[i] = static_cast<uint8_t>(rng());
    }
    return b;
}

// A stream of two or more blocks: the first parts end with a full flush,
// so the next block's header starts on a byte boundary, at `secondBlock`.
Bytes multiBlockStream(std::mt19937& rng, size_t& secondBlock) {
    z_stream z{};
    deflateInit2(&z, static_cast<int>(rng() % 9) + 1, Z_DEFLATED, -15, 8,
                 rng() % 4 == 0 ? Z_FIXED : Z_DEFAULT_STRATEGY);
    Bytes out(1 << 16);
    Bytes first = plainData(rng, 200 + rng() % 2000), second = plainData(rng, 200 + rng() % 2000);
    z.next_in = first.data();
    z.avail_in = static_cast<uInt>(first.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FULL_FLUSH);
    secondBlock = z.total_out;
    z.next_in = second.data();
    z.avail_in = static_cast<uInt>(second.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

bool isalAccepts(const Bytes& stream) {
    auto s = std::make_unique<inflate_state>();
    isal_inflate_init(s.get());
    s->crc_flag = ISAL_DEFLATE;
    Bytes out(1 << 20);
    s->next_in = const_cast<uint8_t*>(stream.data());
    s->avail_in = static_cast<uint32_t>(stream.size());
    s->next_out = out.data();
    s->avail_out = static_cast<uint32_t>(out.size());
    return isal_inflate(s.get()) >= 0 && s->block_state == ISAL_BLOCK_FINISH;
}

bool zlibAccepts(const Bytes& stream) {
    z_stream z{};
    inflateInit2(&z, -15);
    Bytes out(1 << 20);
    z.next_in = const_cast<uint8_t*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

bool firstHeaderAccepted(const Bytes& stream) {
    InputStream in;
    in.openMemory(stream.data(), stream.size());
    return checkFirstBlockHeader(in, 0);
}

// The checked engine gives exactly what zlib gives, for every stream. The
// fast one too, but for the one kind of damage it leaves to ISA-L: a later
// dynamic block with codes zlib refuses and ISA-L decodes.
TEST(Inflate, TheEnginesGiveWhatZlibGivesForDamagedStreams) {
    std::mt19937 rng(20261215);
    int onlyIsal = 0, accepted = 0, leftToIsal = 0;
    for (int round = 0; round < 3000; ++round) {
        size_t second = 0;
        Bytes stream = multiBlockStream(rng, second);
        switch (round % 5) {
            case 0: break;  // whole
            case 1: stream.resize(rng() % stream.size()); break;  // cut short
            case 2:  // bytes of the second block's header changed
                for (int k = 0; k < 1 + static_cast<int>(rng() % 3); ++k)
                    stream[std::min(stream.size() - 1, second + rng() % 40)] = static_cast<uint8_t>(rng());
                break;
            case 3:  // bits flipped anywhere
                for (int k = 0; k < 1 + static_cast<int>(rng() % 4); ++k) stream[rng() % stream.size()] ^= 1 << (rng() % 8);
                break;
            case 4:  // other data after the end of the stream
                for (int k = 0; k < 100; ++k) stream.push_back(static_cast<uint8_t>(rng()));
                break;
        }
        const bool isal = isalAccepts(stream), zlib = zlibAccepts(stream);
        if (isal && !zlib) ++onlyIsal;
        const size_t junk = round % 7 == 0 ? rng() % 8 : 0;
        const Bytes emz = withHeader(stream, junk, static_cast<uint8_t>(rng()));
        const Result slow = inflateWith(InflateEngine::Zlib, emz);
        const Result checked = inflateWith(InflateEngine::Checked, emz);
        ASSERT_EQ(checked.outcome, slow.outcome) << "round " << round;
        ASSERT_EQ(checked.bytes, slow.bytes) << "round " << round;
        const Result fast = inflateWith(InflateEngine::Fast, emz);
        if (fast.outcome != slow.outcome || fast.bytes != slow.bytes) {
            // Only where the stream is one ISA-L alone accepts, with a first
            // block header that zlib accepts.
            ASSERT_TRUE(isal && !zlib && junk == 0 && firstHeaderAccepted(stream)) << "round " << round;
            ++leftToIsal;
        }
        if (slow.outcome == InflateOutcome::Done) ++accepted;
    }
    // The damage reached both sides of the line, and the cases where ISA-L
    // alone accepts a stream came up.
    EXPECT_GT(accepted, 1000);
    EXPECT_LT(accepted, 2900);
    EXPECT_GT(onlyIsal, 0);
    RecordProperty("streams only ISA-L accepts", onlyIsal);
    RecordProperty("of them left to ISA-L by the fast engine", leftToIsal);
}

// ISA-L alone accepts damaged first blocks that zlib refuses; the fast
// engine catches those by the first header and lets zlib decide.
TEST(Inflate, AFirstBlockZlibRefusesIsZlibsToDecide) {
    std::mt19937 rng(4);
    int found = 0;
    for (int round = 0; round < 20000 && found < 20; ++round) {
        Bytes stream = writers::deflateRaw(plainData(rng, 300 + rng() % 3000), 6);
        for (int k = 0; k < 1 + static_cast<int>(rng() % 2); ++k) stream[rng() % std::min<size_t>(stream.size(), 30)] ^= 1 << (rng() % 8);
        if (!isalAccepts(stream) || zlibAccepts(stream)) continue;
        ++found;
        const Bytes emz = withHeader(stream);
        const Result slow = inflateWith(InflateEngine::Zlib, emz);
        const Result fast = inflateWith(InflateEngine::Fast, emz);
        ASSERT_EQ(fast.outcome, slow.outcome) << round;
        ASSERT_EQ(fast.bytes, slow.bytes) << round;
    }
    EXPECT_GT(found, 0);
}

TEST(Inflate, TheCheckFollowsZlibsVerdict) {
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        size_t second = 0;
        Bytes stream = multiBlockStream(rng, second);
        if (round % 2) stream[std::min(stream.size() - 1, second + rng() % 40)] ^= static_cast<uint8_t>(1 + rng() % 255);
        if (round % 3 == 0) stream.resize(rng() % stream.size());
        InputStream in;
        in.openMemory(stream.data(), stream.size());
        const DeflateCheck check = checkDeflateStream(in, 0);
        ASSERT_EQ(check.valid, zlibAccepts(stream)) << "round " << round;
    }
}

TEST(Inflate, IntoAnotherFileOrMemoryLeavesTheSourceAlone) {
    test::TempDir dir;
    std::mt19937 rng(3);
    const Bytes plain = plainData(rng, 300000);
    const Bytes packed = writers::writeEmz(plain, 5);
    const std::string source = dir.write("x.emb", packed);
    const std::string target = dir.file("out/x.emb");
    fs::create_directories(dir.file("out"));
    ASSERT_TRUE(inflateEmzTo(source, target));
    EXPECT_EQ(writers::readFile(target), plain);
    Bytes memory;
    ASSERT_TRUE(inflateEmzTo(source, memory));
    EXPECT_EQ(memory, plain);
    EXPECT_EQ(writers::readFile(source), packed);
    EXPECT_FALSE(fs::exists(source + ".compressed"));

    // A stream cut short: false, and nothing written.
    Bytes cut = packed;
    cut.resize(cut.size() - 10);
    const std::string damaged = dir.write("cut.emb", cut);
    EXPECT_FALSE(inflateEmzTo(damaged, dir.file("out/cut.emb")));
    EXPECT_FALSE(fs::exists(dir.file("out/cut.emb")));
    EXPECT_FALSE(fs::exists(inflationWorkPath(dir.file("out/cut.emb"))));
    EXPECT_FALSE(inflateEmzTo(damaged, memory));
    EXPECT_TRUE(memory.empty());
    EXPECT_EQ(writers::readFile(damaged), cut);
}

// A failed inflation leaves the file as it was, reports the failure as every
// failed opening does (the file is not listed), and the next opening tries again.
TEST(Inflate, AFailedInflationLeavesTheFileAsItWas) {
    test::TempDir dir;
    Bytes plain;
    for (int i = 0; i < 20000; ++i) plain.push_back(static_cast<uint8_t>("mesh texture "[i % 13] + i % 7));
    const Bytes packed = writers::writeEmz(plain);
    Bytes truncated(packed.begin(), packed.end() - 40);
    Bytes corrupt = packed;
    // Every start offset that is tried begins with a reserved block type.
    std::fill(corrupt.begin() + 16, corrupt.begin() + 136, 0x07);
    for (const auto& [what, bytes] : {std::pair{"truncated", truncated}, std::pair{"corrupt", corrupt}}) {
        ASSERT_EQ(inflateWith(InflateEngine::Zlib, bytes).outcome, InflateOutcome::NoStream) << what;
        const std::string x = dir.write(std::string(what) + ".emb", bytes);
        test::ScriptedInterface ui;
        Session session(ui);
        EXPECT_FALSE(session.loadFile(x)) << what;
        EXPECT_TRUE(session.tree().topLevelItems().empty()) << what;
        EXPECT_EQ(writers::readFile(x), bytes) << what;
        EXPECT_EQ(test::filesIn(dir.file("")).size(), 1u) << what;
        fs::remove(x);
    }
}

TEST(Inflate, AFullDiskDuringInflationLeavesTheFileAsItWas) {
    test::SmallFileSystem disk(1024 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
    Bytes plain;
    for (int i = 0; i < 600000; ++i) plain.push_back(static_cast<uint8_t>("vertex index "[i % 13] + i % 11));
    const Bytes packed = writers::writeEmz(plain, 0, 9);
    const std::string x = disk.file("x.emb");
    writers::writeFile(x, packed);
    disk.fill("filler", 300000);  // room for part of the inflated file only
    const std::vector<std::string> before = test::filesIn(disk.file(""));
    test::ScriptedInterface ui;
    Session session(ui);
    EXPECT_FALSE(session.loadFile(x));
    EXPECT_EQ(writers::readFile(x), packed);
    EXPECT_EQ(test::filesIn(disk.file("")), before);
    // With room again, the next opening inflates.
    fs::remove(disk.file("filler"));
    ASSERT_TRUE(session.loadFile(x));
    EXPECT_EQ(writers::readFile(x), plain);
    EXPECT_EQ(writers::readFile(x + ".compressed"), packed);
}

}  // namespace
}  // namespace tavox
