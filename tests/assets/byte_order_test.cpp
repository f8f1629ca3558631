/*
 * Checks how numbers, records, strings and arrays are read from a byte stream in both byte orders.
 * Each test lays out fixed bytes, wraps them in a fresh in-memory stream for each mode and
 * compares the results with values worked out by hand or with a second way of reading. Reads move
 * the stream forward, so the order of calls in a test decides which bytes each one gets.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "assets/byte_order.h"
#include "support/test_support.h"

namespace tavox {
namespace {

InputStream over(const std::vector<uint8_t>& bytes) {
    InputStream in;
    in.openMemory(bytes.data(), bytes.size());
    return in;
}

TEST(ByteOrder, U16AndU32FollowTheMode) {
    // The last four bytes are 3F 80 00 00: highest byte first they are the bits of 1.0f, lowest
    // byte first the integer 0x803F.
    std::vector<uint8_t> bytes{0x12, 0x34, 0x3F, 0x80, 0x00, 0x00};
    for (EndianMode mode : test::kBothModes) {
        InputStream in = over(bytes);
        uint16_t a = readU16(mode, in);
        uint32_t b = readU32(mode, in);
        if (mode == EndianMode::Little) {
            EXPECT_EQ(a, 0x3412);
            EXPECT_EQ(b, 0x803Fu);
        } else {
            EXPECT_EQ(a, 0x1234);
            float f;
            std::memcpy(&f, &b, 4);
            EXPECT_EQ(f, 1.0f);
        }
    }
}

TEST(ByteOrder, ByteGroupsAreNeverSwapped) {
    std::vector<uint8_t> bytes{'#', 'E', 'M', 'O', 0x00, 0x10, 0xAA, 0xBB};
    // Pairs of element size and count: four single bytes, one two-byte number, two single bytes,
    // eight bytes in all. Only elements wider than a byte depend on the mode.
    constexpr RecordLayout layout{{1, 4}, {2, 1}, {1, 2}};
    for (EndianMode mode : test::kBothModes) {
        InputStream in = over(bytes);
        struct {
            char magic[4];
            uint16_t v;
            uint8_t b[2];
        } rec{};
        // The layout describes the fields without gaps, so padding in the struct would put them at
        // the wrong places.
        static_assert(sizeof rec == 8);
        readRecord(mode, in, &rec, layout);
        EXPECT_EQ(std::string(rec.magic, 4), "#EMO");
        EXPECT_EQ(rec.v, mode == EndianMode::Big ? 0x0010 : 0x1000);
        EXPECT_EQ(rec.b[0], 0xAA);
        EXPECT_EQ(rec.b[1], 0xBB);
    }
}

TEST(ByteOrder, ShortReadKeepsUnreadBytesAndFailsUntilSeek) {
    std::vector<uint8_t> bytes{0x11, 0x22, 0x33};
    for (EndianMode mode : test::kBothModes) {
        InputStream in = over(bytes);
        in.seek(1);
        // Four different bytes, so the result shows which of them the short read left alone.
        uint32_t v = 0xAABBCCDD;
        readU32(mode, in, v);
        // Two bytes exist: they land first (Little) or most significant first (Big).
        EXPECT_EQ(v, mode == EndianMode::Little ? 0xAABB3322u : 0x2233CCDDu);
        EXPECT_TRUE(in.failed());
        uint16_t w = 0x5555;
        in.seek(2);  // clears the failure
        EXPECT_FALSE(in.failed());
        in.seek(3);
        readU16(mode, in, w);  // at the end: nothing read
        EXPECT_EQ(w, 0x5555);
        in.seek(0);
        readU16(mode, in, w);
        EXPECT_EQ(w, mode == EndianMode::Little ? 0x2211 : 0x1122);
        // After a failed read, further reads do nothing until the next seek.
        in.seek(2);
        uint16_t x = 0x7777;
        readU16(mode, in, x);
        uint8_t y = 0x99;
        readU8(mode, in, y);
        EXPECT_EQ(y, 0x99);
    }
}

TEST(ByteOrder, Strings) {
    // The name fills all 32 bytes with no terminating zero. The counted string has length 4 but
    // ends at its zero byte, giving "ab".
    std::vector<uint8_t> bytes(32, 'n');
    bytes.push_back(4);
    for (char c : {'a', 'b', '\0', 'c'}) bytes.push_back(static_cast<uint8_t>(c));
    for (EndianMode mode : test::kBothModes) {
        InputStream in = over(bytes);
        EXPECT_EQ(readName32(mode, in), std::string(32, 'n'));
        EXPECT_EQ(readCountedString(mode, in), "ab");
    }
}

TEST(ByteOrder, ArraysMatchElementByElementReading) {
    std::vector<uint8_t> bytes;
    // The largest value is 36 * 7 + 1 = 253, so no byte wraps and all 37 differ.
    for (int i = 0; i < 37; ++i) bytes.push_back(static_cast<uint8_t>(i * 7 + 1));
    for (EndianMode mode : test::kBothModes) {
        // 9 whole u32 and one byte of a tenth
        InputStream a = over(bytes), b = over(bytes);
        uint32_t whole[10], single[10];
        // The same fill in both arrays makes the three unread bytes of the tenth element
        // comparable, so memcmp also checks how the partial element is left.
        std::memset(whole, 0xEE, sizeof whole);
        std::memset(single, 0xEE, sizeof single);
        readU32Array(mode, a, whole, 10);
        for (auto& s : single) readU32(mode, b, s);
        EXPECT_EQ(std::memcmp(whole, single, sizeof whole), 0);
    }
}

}  // namespace
}  // namespace tavox
