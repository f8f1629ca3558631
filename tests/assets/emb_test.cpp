#include <gtest/gtest.h>

#include "assets/container_viewer.h"
#include "assets/edits.h"
#include "support/test_support.h"
#include "writers/containers.h"

namespace tavox {
namespace {

using writers::Bytes;
using writers::ByteWriter;

class Emb : public ::testing::TestWithParam<EndianMode> {
protected:
    EndianMode mode() const { return GetParam(); }
    const TreeItem* list(const Bytes& bytes, const std::string& name = "c.emb") {
        path_ = dir_.write(name, bytes);
        if (!tree_.openFileIntoTree(mode(), path_)) return nullptr;
        return tree_.topLevelItems().back()->children()[0].get();
    }
    test::TempDir dir_;
    ContainerViewer tree_;
    std::string path_;
};

TEST_P(Emb, ListsEntriesWithTheirTypesNamesAndRanges) {
    Bytes tex = writers::writeDdsSolid(2, 2, 0xFF112233);
    Bytes inner = writers::writeEmb(mode(), {{tex, "leaf.dds"}});
    Bytes shader = {0x00, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
    Bytes outer = writers::writeEmb(mode(), {{tex, "a.dds"}, {inner, "inner.emb"}, {shader, "ps.bin"}});
    const TreeItem* emb = list(outer, "stage.emb");
    ASSERT_NE(emb, nullptr);
    EXPECT_EQ(emb->caption(), "#EMB (stage.emb)");
    ASSERT_EQ(emb->children().size(), 3u);
    EXPECT_EQ(emb->children()[0]->caption(), "DDS  (a.dds)");
    EXPECT_EQ(emb->children()[1]->caption(), "#EMB (inner.emb)");
    EXPECT_EQ(emb->children()[2]->caption(), " (ps.bin)");
    EXPECT_EQ(emb->children()[2]->block()->typeTag, "Shader");
    // Nested container lists its own entries.
    ASSERT_EQ(emb->children()[1]->children().size(), 1u);
    EXPECT_EQ(emb->children()[1]->children()[0]->caption(), "DDS  (leaf.dds)");
    // The EMB block's children are the entries' blocks, with their names.
    const AssetBlock& block = *emb->block();
    ASSERT_EQ(block.children.size(), 3u);
    EXPECT_EQ(block.children[0]->name, "a.dds");
    EXPECT_EQ(block.children[0]->size, static_cast<int64_t>(tex.size()));
    // The data really is where the entry says.
    auto listing = offsetsListing(*tree_.topLevelItems().back()->block());
    EXPECT_NE(listing.find("a.dds(DDS) Length:" + std::to_string(tex.size())), std::string::npos);
}

TEST_P(Emb, EmptyContainerListsNothing) {
    const TreeItem* emb = list(writers::writeEmb(mode(), {}));
    ASSERT_NE(emb, nullptr);
    EXPECT_TRUE(emb->children().empty());
}

// Builds a container by hand: H = 16, the entry table, a name table with the
// given values, and names at fixed places.
Bytes handBuilt(EndianMode mode, const std::vector<uint32_t>& nameOffsets, const std::string& longName = "") {
    ByteWriter w(mode);
    w.magic("#EMB");
    w.u16(0);
    w.u16(16);  // H
    w.u32(0);
    w.u32(3);  // N
    // Entries at 16, 24, 32: data at 96, 104, 112 (offsets counted from each entry).
    for (uint32_t i = 0; i < 3; ++i) {
        w.u32(96 + 8 * i - (16 + 8 * i));
        w.u32(8);
    }
    for (uint32_t v : nameOffsets) w.u32(v);
    w.padTo(56);
    w.fixedString("first", 8);  // at 56
    w.fixedString(longName.empty() ? "third" : longName, 32);  // at 64
    w.padTo(96);
    for (int i = 0; i < 3; ++i) w.bytes("#EMA\0\0\0\0", 8);
    return w.take();
}

TEST_P(Emb, NameTableEndsAtTheFirstZero) {
    const TreeItem* emb = list(handBuilt(mode(), {56, 0, 64}));
    ASSERT_EQ(emb->children().size(), 3u);
    EXPECT_EQ(emb->children()[0]->caption(), "#EMA (first)");
    EXPECT_EQ(emb->children()[1]->caption(), "#EMA");
    EXPECT_EQ(emb->children()[2]->caption(), "#EMA");
    EXPECT_EQ(emb->children()[2]->block()->name, "");
}

TEST_P(Emb, NameFillingAll32BytesIsKeptWhole) {
    std::string name32(32, 'z');
    const TreeItem* emb = list(handBuilt(mode(), {56, 64, 64}, name32));
    ASSERT_EQ(emb->children().size(), 3u);
    EXPECT_EQ(emb->children()[1]->block()->name, name32);
}

TEST_P(Emb, EntryWithDataOffsetZeroIsListedAtItsOwnEntry) {
    ByteWriter w(mode());
    w.magic("#EMB");
    w.u16(0);
    w.u16(16);
    w.u32(0);
    w.u32(1);
    w.u32(0);  // data at the entry itself
    w.u32(8);
    const TreeItem* emb = list(w.take());
    ASSERT_EQ(emb->children().size(), 1u);
    EXPECT_EQ(emb->children()[0]->block()->offset, 16);
    // The entry's own bytes (offset 0, size 8) are its magic: 00 00 00 00 -> empty.
    EXPECT_EQ(emb->children()[0]->block()->typeTag, "");
}

TEST_P(Emb, EntryPastTheEndIsListedWithAnEmptyType) {
    ByteWriter w(mode());
    w.magic("#EMB");
    w.u16(0);
    w.u16(16);
    w.u32(0);
    w.u32(1);
    w.u32(0x100000);
    w.u32(64);
    const TreeItem* emb = list(w.take());
    ASSERT_EQ(emb->children().size(), 1u);
    EXPECT_EQ(emb->children()[0]->block()->typeTag, "");
    EXPECT_EQ(emb->children()[0]->caption(), "");
}

TEST_P(Emb, CountsTheFileCannotHoldAreCutToWhatFits) {
    // N claims four billion entries; only the two whole slots in the file are listed.
    ByteWriter w(mode());
    w.magic("#EMB");
    w.u16(0);
    w.u16(16);
    w.u32(0);
    w.u32(0xFFFFFFFF);
    w.u32(16);
    w.u32(4);
    w.u32(8);
    w.u32(4);
    w.bytes("#EMA", 4);
    w.u8(0xAB);  // a partial third slot
    const TreeItem* emb = list(w.take());
    ASSERT_NE(emb, nullptr);
    ASSERT_EQ(emb->children().size(), 2u);
    EXPECT_EQ(emb->children()[0]->block()->typeTag, "#EMA");
    EXPECT_EQ(emb->children()[1]->block()->typeTag, "#EMA");
}

TEST_P(Emb, ContainerThatContainsItselfIsListedOnce) {
    // One entry whose data is the container itself (offset -16 from the entry).
    ByteWriter w(mode());
    w.magic("#EMB");
    w.u16(0);
    w.u16(16);
    w.u32(0);
    w.u32(2);
    w.u32(static_cast<uint32_t>(-16));
    w.u32(32);
    w.u32(static_cast<uint32_t>(-24));
    w.u32(32);
    const TreeItem* emb = list(w.take());
    ASSERT_NE(emb, nullptr);
    ASSERT_EQ(emb->children().size(), 2u);
    EXPECT_EQ(emb->children()[0]->block()->typeTag, "#EMB");
    EXPECT_TRUE(emb->children()[0]->children().empty());
    EXPECT_TRUE(tree_.lastListingTruncated());
}

TEST_P(Emb, ContainersNestingWithoutEndStayBounded) {
    // A chain of containers, each holding two entries that both point at the
    // next container: the tree doubles with each level. The listing stops at
    // the per-file limits instead of running out of memory or time.
    ByteWriter w(mode());
    const int levels = 40;
    for (int level = 0; level < levels; ++level) {
        const uint32_t start = static_cast<uint32_t>(w.size());
        w.magic("#EMB");
        w.u16(0);
        w.u16(16);
        w.u32(0);
        w.u32(2);
        const uint32_t next = start + 32;
        w.u32(next - (start + 16));
        w.u32(32);
        w.u32(next - (start + 24));
        w.u32(32);
    }
    const TreeItem* emb = list(w.take());
    ASSERT_NE(emb, nullptr);
    EXPECT_TRUE(tree_.lastListingTruncated());
}

INSTANTIATE_TEST_SUITE_P(BothOrders, Emb, ::testing::ValuesIn(test::kBothModes),
                         [](const auto& info) { return test::modeName(info.param); });

TEST(EmbByteOrder, BigEndianContainerReadLittleStaysBounded) {
    // Reading a console file in the PC mode gives nonsense numbers; it still
    // lists quickly and without crashing.
    test::TempDir dir;
    Bytes big = writers::writeEmb(EndianMode::Big, {{writers::writeDdsSolid(4, 4, 0xFFFFFFFF), "t.dds"}});
    std::string path = dir.write("c.emb", big);
    ContainerViewer tree;
    ASSERT_TRUE(tree.openFileIntoTree(EndianMode::Little, path));
}

}  // namespace
}  // namespace tavox
