#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "formats/block_pages.h"
#include "support/test_support.h"

namespace tavox {
namespace {

TEST(HexRows, OffsetHexAndTextColumns) {
    const uint8_t full[16] = {'#', 'E', 'M', 'B', 0, 1, 0x7F, 0x80, 'a', ' ', '~', 0xFF, 9, 10, 'Z', '0'};
    EXPECT_EQ(hexRowText(0x1234ABCD, full, 16),
              "1234ABCD  23 45 4D 42 00 01 7F 80  61 20 7E FF 09 0A 5A 30  #EMB....a ~...Z0");
    // A short row keeps the text column where full rows have it.
    const std::string shortRow = hexRowText(0x10, full, 3);
    EXPECT_EQ(shortRow, "00000010  23 45 4D " + std::string(3 * 13 + 1, ' ') + " #EM");
    EXPECT_EQ(shortRow.find("#EM"), hexRowText(0, full, 16).find("#EMB"));
    EXPECT_EQ(hexRowText(0, full, 0), "00000000  " + std::string(49, ' ') + " ");
}

// Only the pages looked at are read, whatever the block's size; where the
// file ends before the block, what exists is given.
TEST(BlockPages, ReadsOnlyThePagesLookedAt) {
    test::TempDir dir;
    const std::string path = dir.file("big.bin");
    {
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < (1 << 20); ++i) out.put(static_cast<char>(i * 7));
    }
    std::filesystem::resize_file(path, int64_t{256} << 20);  // the rest reads as zeros
    BlockPages pages(path, 100, int64_t{512} << 20);          // runs past the file's end
    uint8_t bytes[32];
    ASSERT_EQ(pages.read(0, bytes, 4), 4u);
    EXPECT_EQ(bytes[0], static_cast<uint8_t>(100 * 7));
    EXPECT_EQ(bytes[3], static_cast<uint8_t>(103 * 7));
    EXPECT_EQ(pages.bytesRead(), static_cast<int64_t>(BlockPages::kPageSize));
    // Across a page boundary.
    ASSERT_EQ(pages.read(BlockPages::kPageSize - 2, bytes, 4), 4u);
    EXPECT_EQ(bytes[2], static_cast<uint8_t>((BlockPages::kPageSize + 100) * 7));
    EXPECT_EQ(pages.bytesRead(), static_cast<int64_t>(2 * BlockPages::kPageSize));
    // Cached: read again without touching the disk.
    pages.read(10, bytes, 16);
    EXPECT_EQ(pages.bytesRead(), static_cast<int64_t>(2 * BlockPages::kPageSize));
    // The last bytes of the file, then the block's part beyond it.
    const int64_t fileEnd = (int64_t{256} << 20) - 100;
    EXPECT_EQ(pages.read(fileEnd - 8, bytes, 32), 8u);
    EXPECT_EQ(pages.read(fileEnd + 5, bytes, 32), 0u);
    EXPECT_EQ(pages.read(pages.size(), bytes, 4), 0u);
    EXPECT_EQ(pages.read(-1, bytes, 4), 0u);
    EXPECT_LT(pages.bytesRead(), int64_t{4} * static_cast<int64_t>(BlockPages::kPageSize));

    BlockPages gone(dir.file("missing.bin"), 0, 100);
    EXPECT_EQ(gone.read(0, bytes, 4), 0u);
}

TEST(ChildRanges, ClippedSortedAndLookedUp) {
    AssetBlock parent{"p", "#EMB", 1000, 100, {}, "/f"};
    auto child = [&](int64_t offset, int64_t size, std::string tag, std::string name, std::string path = "/f") {
        parent.children.push_back(std::make_shared<AssetBlock>(AssetBlock{std::move(name), std::move(tag), offset, size, {}, path}));
    };
    child(1050, 10, "DDS", "b.dds");
    child(1000, 20, "#EMG", "");
    child(1090, 50, "#EMA", "long");      // clipped to the parent's end
    child(990, 5, "X", "before");         // outside: left out
    child(1030, 5, "Y", "", "/other");    // another file: left out
    child(1040, 0, "Z", "empty");         // empty: left out
    const std::vector<ChildRange> ranges = childRanges(parent);
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[0].caption, "#EMG");
    EXPECT_EQ(ranges[0].index, 1u);
    EXPECT_EQ(ranges[1].caption, "DDS (b.dds)");
    EXPECT_EQ(ranges[2].begin, 90);
    EXPECT_EQ(ranges[2].end, 100);
    struct Case {
        int64_t at;
        const char* caption;  // null: none
    } cases[] = {{0, "#EMG"}, {19, "#EMG"}, {20, nullptr}, {49, nullptr}, {50, "DDS (b.dds)"}, {59, "DDS (b.dds)"},
                 {60, nullptr}, {95, "#EMA (long)"}, {100, nullptr}, {-1, nullptr}};
    for (const Case& c : cases) {
        const ChildRange* r = childAt(ranges, c.at);
        if (!c.caption) {
            EXPECT_EQ(r, nullptr) << c.at;
            continue;
        }
        ASSERT_NE(r, nullptr) << c.at;
        EXPECT_EQ(r->caption, c.caption) << c.at;
    }
}

}  // namespace
}  // namespace tavox
