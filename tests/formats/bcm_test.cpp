// BCM move tables: the listing texts in both byte orders, the odd-offset
// fields of big-endian input entries, the cases the format's readers must
// get right, and damaged blocks.

#include <gtest/gtest.h>

#include <random>

#include "formats/bcm.h"
#include "support/test_support.h"
#include "writers/bcm_writer.h"
#include "writers/containers.h"

namespace tavox {
namespace {

using writers::BcmInputEntry;
using writers::BcmMoveDesc;
using writers::BcmDesc;
using writers::Bytes;

class Bcm : public ::testing::TestWithParam<EndianMode> {
protected:
    EndianMode mode() const { return GetParam(); }
    BCMTables read(const Bytes& file, int64_t offset = 0) {
        BCMTables tables;
        EXPECT_TRUE(readBcmTables(mode(), dir.write("t.bcm", file), offset, tables));
        return tables;
    }
    std::string listings(const BCMTables& t) { return bcmListing(t, 0) + bcmListing(t, 1) + bcmListing(t, 2); }
    test::TempDir dir;
};

const char* const kSampleListing =
    " * SPECIAL MOVES:\n\n"
    "FIREBALL_L: V(0) \\>(0) ->(0) X(10) *\n"
    "DRAGON_PUNCH_H: ->(0) V(0) \\>(300) *\n"
    "HURRICANE_KICK: V(2) <\\(2) <-(2) ^(1) </(1) />(1) \n"
    "TAUNT: \n"
    "\n"
    " * NORMAL MOVES:\n\n"
    "STAND_LP: \n"
    "CROUCH_MK: \n"
    "JUMP_HP: \n"
    "\n"
    " * SUPER MOVES:\n\n"
    "SUPER_COMBO: \n"
    "ULTRA_COMBO: \n"
    "\n";

TEST_P(Bcm, ListsTheThreeTables) {
    BCMTables t = read(writers::writeBcm(mode(), writers::sampleBcm()));
    EXPECT_EQ(listings(t), kSampleListing);
    // Every field of an entry, including the 16-bit ones at odd offsets.
    const BCMInput& in = t.tables[0][1].inputs[2];
    EXPECT_EQ(in.unknown0, 0x0102);
    EXPECT_EQ(in.value, 300);
    EXPECT_EQ(in.direction, 20);
    EXPECT_EQ(in.unknown5, 0x0304);
    EXPECT_EQ(in.unknown7, 0x0506);
    EXPECT_EQ(in.mark, 1);
    EXPECT_EQ(in.unknown10, 0x0708);
}

TEST_P(Bcm, ReadsABlockInsideAContainer) {
    Bytes bcm = writers::writeBcm(mode(), writers::sampleBcm());
    Bytes emb = writers::writeEmb(mode(), {{Bytes(100, 7), "pad"}, {bcm, "moves.bcm"}});
    // The second entry's data starts at the first 64-byte boundary after the first.
    const auto at = std::search(emb.begin(), emb.end(), bcm.begin(), bcm.end()) - emb.begin();
    ASSERT_GT(at, 0);
    EXPECT_EQ(listings(read(emb, at)), kSampleListing);
}

TEST_P(Bcm, EdgeCasesOfTheListing) {
    auto entry = [](uint8_t direction, uint16_t value, uint8_t mark) {
        BcmInputEntry e;
        e.direction = direction;
        e.value = value;
        e.mark = mark;
        return e;
    };
    std::vector<BcmInputEntry> sixteen;
    for (int i = 0; i < 16; ++i) sixteen.push_back(entry(static_cast<uint8_t>(i), static_cast<uint16_t>(65535 - i), 0));
    BcmDesc desc;
    desc.tables[0] = {
        {"NONE_IN_USE", {entry(2, 1, 0)}, 0u},                        // a count of 0 lists no inputs
        {"SEVENTEEN", sixteen, 17u},                                   // more than 16 lists 16
        {"HUGE_COUNT", {entry(1, 5, 0)}, 0xFFFFFFFFu},                 // ... however large
        {"FEWER", {entry(16, 1, 1), entry(8, 2, 1)}, 1u},              // entries past the count are not listed
        {"CODES", {entry(3, 0, 2), entry(0, 0, 0), entry(255, 0, 1)}, {}},  // unknown codes show "."; only mark 1 stars
    };
    desc.tables[2] = {{"", {}, {}}};  // an empty name
    BCMTables t = read(writers::writeBcm(mode(), desc));
    // Unused entries hold the writer's fill bytes 0x5A: code 90, value 0x5A5A.
    std::string unused;
    for (int i = 0; i < 15; ++i) unused += ".(23130) ";
    EXPECT_EQ(bcmListing(t, 0),
              " * SPECIAL MOVES:\n\n"
              "NONE_IN_USE: \n"
              "SEVENTEEN: .(65535) X(65534) ^(65533) .(65532) V(65531) .(65530) .(65529) .(65528) "
              "<-(65527) .(65526) <\\(65525) .(65524) </(65523) .(65522) .(65521) .(65520) \n"
              "HUGE_COUNT: X(5) " + unused + "\n"
              "FEWER: ->(1) *\n"
              "CODES: .(0) .(0) .(0) *\n"
              "\n");
    // A table with no moves lists its title alone.
    EXPECT_EQ(bcmListing(t, 1), " * NORMAL MOVES:\n\n\n");
    EXPECT_EQ(bcmListing(t, 2), " * SUPER MOVES:\n\n: \n\n");
}

TEST(BcmSymbols, DirectionTable) {
    const std::pair<int, const char*> table[] = {{1, "X"}, {2, "^"}, {4, "V"}, {8, "<-"}, {10, "<\\"}, {12, "</"},
                                                 {16, "->"}, {18, "/>"}, {20, "\\>"}, {0, "."}, {3, "."}, {6, "."},
                                                 {24, "."}, {255, "."}};
    for (const auto& [code, symbol] : table) EXPECT_STREQ(directionSymbol(static_cast<uint8_t>(code)), symbol) << code;
    EXPECT_EQ(bcmListing(BCMTables{}, 3), "");
    EXPECT_EQ(bcmListing(BCMTables{}, -1), "");
}

TEST_P(Bcm, NamesAtOrBeyondTheEnd) {
    BcmDesc desc;
    desc.tables[1] = {{"FIRST", {}, {}}, {"LAST", {}, {}}};
    writers::BcmLayout layout;
    Bytes file = writers::writeBcm(mode(), desc, &layout);
    writers::ByteWriter w(mode());
    w.u32(static_cast<uint32_t>(file.size() + 100));  // beyond the end: empty name
    std::copy(w.data().begin(), w.data().end(), file.begin() + layout.nameOffsets[1]);
    // The last name runs to the end of the file without a NUL.
    while (file.back() == 0) file.pop_back();
    EXPECT_EQ(bcmListing(read(file), 1), " * NORMAL MOVES:\n\n: \nLAST: \n\n");
}

TEST_P(Bcm, RefusesWhatIsNotABcmHeader) {
    Bytes file = writers::writeBcm(mode(), writers::sampleBcm());
    BCMTables tables;
    tables.tables[0].resize(3);

    Bytes wrong = file;
    wrong[3] = 'X';
    EXPECT_FALSE(readBcmTables(mode(), dir.write("w.bcm", wrong), 0, tables));
    EXPECT_TRUE(tables.tables[0].empty());
    EXPECT_FALSE(readBcmTables(mode(), dir.write("s.bcm", Bytes(file.begin(), file.begin() + 47)), 0, tables));
    EXPECT_FALSE(readBcmTables(mode(), dir.write("f.bcm", file), static_cast<int64_t>(file.size()), tables));
    EXPECT_FALSE(readBcmTables(mode(), dir.file("missing.bcm"), 0, tables));
    // A header alone is a BCM block with empty tables... once its counts are 0.
    Bytes headerOnly(file.begin(), file.begin() + 48);
    std::fill(headerOnly.begin() + 10, headerOnly.begin() + 16, 0);
    BCMTables t = read(headerOnly);
    EXPECT_EQ(listings(t), " * SPECIAL MOVES:\n\n\n * NORMAL MOVES:\n\n\n * SUPER MOVES:\n\n\n");
}

TEST_P(Bcm, DamagedTablesListWhatExists) {
    writers::BcmLayout layout;
    Bytes file = writers::writeBcm(mode(), writers::sampleBcm(), &layout);

    // The file ends inside the third input record: the moves keep their
    // names; only the whole records give inputs.
    Bytes cut = file;
    writers::ByteWriter w(mode());
    w.u32(static_cast<uint32_t>(file.size()));  // move the records to the end of the file...
    std::copy(w.data().begin(), w.data().end(), cut.begin() + 24);
    cut.insert(cut.end(), file.begin() + 48, file.begin() + 48 + 2 * 196 + 100);  // ...two and a half of them
    EXPECT_EQ(bcmListing(read(cut), 0),
              " * SPECIAL MOVES:\n\n"
              "FIREBALL_L: V(0) \\>(0) ->(0) X(10) *\n"
              "DRAGON_PUNCH_H: ->(0) V(0) \\>(300) *\n"
              "HURRICANE_KICK: \n"
              "TAUNT: \n\n");

    // A name-offset list cut short by the end of the file: every move of the
    // count is listed, those whose name offsets are missing with empty names
    // (and, in table 0, with their inputs).
    Bytes few(file.begin(), file.begin() + layout.nameOffsets[1] + 4);  // table 1: one of three offsets
    BCMTables t = read(few);
    EXPECT_EQ(t.tables[0].size(), 4u);
    EXPECT_EQ(t.tables[1].size(), 3u);
    EXPECT_EQ(t.tables[2].size(), 2u);
    EXPECT_EQ(bcmListing(t, 1), " * NORMAL MOVES:\n\n: \n: \n: \n\n");  // even the first name lay beyond the cut
    EXPECT_EQ(bcmListing(t, 2), " * SUPER MOVES:\n\n: \n: \n\n");
}

// Moves are listed as the header counts them, and their names whole, however
// many moves share a name: the name is read once and shared, not copied.
TEST_P(Bcm, SharedNamesAreWholeAndReadOnce) {
    // 65535 moves in each table; the first 2000 name offsets of each point at
    // one name of 100000 letters; the offsets after them are read from the
    // letters and point past the end of the file.
    writers::ByteWriter w(mode());
    w.magic("#BCM");
    w.u16(0), w.u16(0), w.u16(0);
    w.u16(0xFFFF), w.u16(0xFFFF), w.u16(0xFFFF);
    w.u32(0), w.u32(0);
    for (int t = 0; t < 3; ++t) w.u32(48), w.u32(48);  // input records and name offsets overlap
    for (int i = 0; i < 2000; ++i) w.u32(48 + 4 * 2000);  // names in the run of letters that follows
    Bytes file = w.take();
    file.resize(file.size() + 100000, 'A');
    file.push_back(0);
    BCMTables t = read(file);
    const std::string name(100000, 'A');
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(t.tables[k].size(), 65535u);
        for (size_t m = 0; m < 2000; ++m) {
            ASSERT_EQ(t.tables[k][m].name, name) << k << " " << m;
            ASSERT_TRUE(t.tables[k][m].name.sharesWith(t.tables[0][0].name));
        }
        EXPECT_TRUE(t.tables[k][2000].name.empty());
        EXPECT_TRUE(t.tables[k][65534].name.empty());
    }
}

// Names that overlap each other (every offset one byte further into one long
// run) are what the reading bound is for: the reader stops once it has read
// twice the file's size in names, and leaves the rest empty.
TEST_P(Bcm, OverlappingNamesStopAtTheReadingBound) {
    writers::ByteWriter w(mode());
    w.magic("#BCM");
    w.u16(0), w.u16(0), w.u16(0);
    w.u16(0), w.u16(20000), w.u16(0);
    w.u32(0), w.u32(0), w.u32(0), w.u32(0), w.u32(0), w.u32(48), w.u32(0), w.u32(0);
    const uint32_t run = 48 + 4 * 20000;
    for (uint32_t i = 0; i < 20000; ++i) w.u32(run + i);
    Bytes file = w.take();
    file.resize(file.size() + 20000, 'B');
    BCMTables t = read(file);
    ASSERT_EQ(t.tables[1].size(), 20000u);
    size_t characters = 0;
    for (const BCMMove& m : t.tables[1]) {
        EXPECT_TRUE(m.name.empty() || m.name.size() == static_cast<size_t>(20000 - (&m - t.tables[1].data())));
        characters += m.name.size();
    }
    EXPECT_EQ(t.tables[1][0].name.size(), 20000u);
    EXPECT_LE(characters, 2 * file.size() + 65536);
    EXPECT_GE(characters, 2 * file.size());  // the bound is used up, not refused
}

TEST_P(Bcm, SurvivesDamagedBlocks) {
    const Bytes good = writers::writeBcm(mode(), writers::sampleBcm());
    std::mt19937 rng(99);
    for (int round = 0; round < 400; ++round) {
        Bytes b = good;
        for (int k = 0; k < 4; ++k) b[4 + rng() % (b.size() - 4)] = static_cast<uint8_t>(rng());
        if (round % 3 == 0) b.resize(rng() % b.size() + 48);
        BCMTables t;
        InputStream in;
        in.openMemory(b.data(), b.size());
        ASSERT_TRUE(readBcmTables(mode(), in, 0, t));
        for (int k = 0; k < 3; ++k) {
            // As many moves as the header counts; names and inputs from the file.
            EXPECT_LE(t.tables[k].size(), 0xFFFFu);
            for (const BCMMove& m : t.tables[k]) {
                EXPECT_LE(m.inputs.size(), 16u);
                EXPECT_LE(m.name.size(), b.size());
            }
            bcmListing(t, k);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothModes, Bcm, ::testing::ValuesIn(test::kBothModes),
                         [](const auto& info) { return test::modeName(info.param); });

}  // namespace
}  // namespace tavox
