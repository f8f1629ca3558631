// The PNG encoder, read back with an independent minimal reader (chunk CRCs
// with zlib's crc32, the IDAT stream inflated, filter bytes and pixels
// compared), and the Extract-to-PNG command with its messages.

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "assets/edits.h"
#include "assets/output_file.h"
#include "commands/commands.h"
#include "formats/dds_image.h"
#include "formats/png_writer.h"
#include "commands/texture_export.h"
#include "support/test_support.h"
#include "support/writer_helpers.h"
#include "writers/containers.h"
#include "writers/dds_writers.h"

namespace tavox {
namespace {

using writers::Bytes;

// Takes encodePng's output apart with a small decoder and compares the pixels, then drives the
// extract command through a scripted interface and compares the files and messages it leaves.
// readPng fills the struct below: header fields from IHDR, then the joined IDAT data inflated and
// stripped of its filter bytes into rgba. The extract tests run once per endian mode on a fixture
// that owns the folder, the interface and the session. A save answer is queued before each
// extractBlock call, and ui.messages keeps growing within a test, so its expected size counts up.
struct DecodedPng {
    uint32_t width = 0, height = 0;
    uint8_t bitDepth = 0, colourType = 0, interlace = 0;
    int idatChunks = 0;
    std::vector<uint8_t> rgba;
};

// The first three bytes are widened before the shift, because a plain uint8_t promotes to int and
// a value of 128 or more shifted by 24 would reach the sign bit. Bytes 00 00 01 2C give 300.
uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// Reads a PNG that uses filter 0 on every row; fails the test on anything else.
DecodedPng readPng(const std::vector<uint8_t>& png) {
    DecodedPng out;
    static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_GE(png.size(), 8u);
    EXPECT_EQ(0, std::memcmp(png.data(), kSig, 8));
    std::vector<uint8_t> idat;
    std::vector<std::string> order;
    size_t p = 8;
    // A chunk has 12 bytes besides its data: length, type and CRC, four each. An empty IEND is
    // therefore exactly 12 bytes and still enters the loop; a shorter tail is left over and fails
    // the comparison of p with the file size.
    while (p + 12 <= png.size()) {
        const uint32_t length = be32(&png[p]);
        EXPECT_LE(p + 12 + length, png.size());
        const std::string type(reinterpret_cast<const char*>(&png[p + 4]), 4);
        const uint8_t* data = &png[p + 8];
        // The CRC covers the type and the data but not the length field, so it starts at p + 4 and
        // runs over length + 4 bytes.
        const uint32_t crc = static_cast<uint32_t>(crc32(0, &png[p + 4], length + 4));
        EXPECT_EQ(crc, be32(data + length)) << type;
        if (type == "IHDR") {
            EXPECT_EQ(length, 13u);
            out.width = be32(data);
            out.height = be32(data + 4);
            out.bitDepth = data[8];
            out.colourType = data[9];
            EXPECT_EQ(data[10], 0);
            EXPECT_EQ(data[11], 0);
            out.interlace = data[12];
        } else if (type == "IDAT") {
            // The chunks carry one zlib stream that may be split at any byte, so the pieces are
            // joined in file order before inflating.
            idat.insert(idat.end(), data, data + length);
            ++out.idatChunks;
        }
        // A run of equal types is recorded once, so several IDAT chunks still compare equal to the
        // three names below. An IDAT run interrupted by another chunk would appear twice and fail.
        if (order.empty() || order.back() != type) order.push_back(type);
        p += 12 + length;
    }
    EXPECT_EQ(p, png.size());
    EXPECT_EQ(order, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));

    // A row is one filter byte and four bytes per pixel: a 5 x 3 picture has a stride of 21 and
    // inflates to 63 bytes.
    const size_t stride = size_t{out.width} * 4 + 1;
    // The spare byte lets a stream that is one byte too long inflate and then fail the size
    // comparison with its real size.
    std::vector<uint8_t> raw(stride * out.height + 1);
    uLongf rawSize = raw.size();
    EXPECT_EQ(uncompress(raw.data(), &rawSize, idat.data(), idat.size()), Z_OK);
    EXPECT_EQ(rawSize, stride * out.height);
    for (uint32_t y = 0; y < out.height; ++y) {
        EXPECT_EQ(raw[y * stride], 0) << "filter of row " << y;
        // Filter 0 stores the bytes unchanged, so copying the row without its first byte is all
        // the decoding it needs.
        out.rgba.insert(out.rgba.end(), raw.begin() + y * stride + 1, raw.begin() + (y + 1) * stride);
    }
    return out;
}

TEST(Png, RoundTripsRgbaPictures) {
    const uint32_t sizes[][2] = {{1, 1}, {5, 3}, {3, 17}, {64, 64}};
    for (const auto& s : sizes) {
        std::vector<uint8_t> rgba(size_t{s[0]} * s[1] * 4);
        // i * 37 alone would repeat after 256 bytes; the i / 7 term shifts the pattern, so a
        // misplaced row or pixel is more likely to show. Byte 7 is 259 + 1 = 260, stored as 4.
        for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 37 + i / 7);
        DecodedPng png = readPng(encodePng(s[0], s[1], rgba.data(), rgba.size()));
        EXPECT_EQ(png.width, s[0]);
        EXPECT_EQ(png.height, s[1]);
        EXPECT_EQ(png.bitDepth, 8);
        EXPECT_EQ(png.colourType, 6);
        EXPECT_EQ(png.interlace, 0);
        EXPECT_EQ(png.rgba, rgba);
    }
}

TEST(Png, LargePicturesSpreadOverSeveralIdatChunks) {
    const uint32_t w = 700, h = 600;  // 1.6 MB of noise does not compress into one chunk
    std::vector<uint8_t> rgba(size_t{w} * h * 4);
    uint32_t x = 12345;
    // The fixed seed gives the same noise on each run. The byte comes from bits 16 to 23, as the
    // low bits of such a generator repeat quickly.
    for (uint8_t& b : rgba) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
    DecodedPng png = readPng(encodePng(w, h, rgba.data(), rgba.size()));
    EXPECT_GT(png.idatChunks, 1);
    EXPECT_EQ(png.rgba, rgba);
}

TEST(Png, RefusesImpossiblePictures) {
    std::vector<uint8_t> rgba(16, 0);
    EXPECT_TRUE(encodePng(0, 1, rgba.data(), rgba.size()).empty());
    EXPECT_TRUE(encodePng(1, 0, rgba.data(), rgba.size()).empty());
    EXPECT_TRUE(encodePng(3, 2, rgba.data(), rgba.size()).empty());  // 24 bytes needed
    // One more than the largest width PNG allows. Its row size, 2^31 * 4, is also 0 in 32-bit
    // arithmetic, so a wrapped size would look as if it fitted the buffer.
    EXPECT_TRUE(encodePng(0x80000000u, 1, rgba.data(), rgba.size()).empty());
    EXPECT_TRUE(encodePng(1, 1, nullptr, 0).empty());
}

// --- Extract to PNG --------------------------------------------------------

class ExtractPng : public ::testing::TestWithParam<EndianMode> {
protected:
    ExtractPng() : session(ui) {}

    // Opens the file and returns the block with that name.
    AssetBlock open(const std::string& path, const std::string& name) {
        session.setEndianMode(GetParam());
        EXPECT_TRUE(session.loadFile(path));
        const AssetBlock* found = nullptr;
        // Depth first, parents before children. The first block of that name wins, and the lambda
        // is a std::function because it calls itself.
        std::function<void(const AssetBlock&)> find = [&](const AssetBlock& b) {
            if (!found && b.name == name) found = &b;
            for (const auto& c : b.children) find(*c);
        };
        find(*session.tree().topLevelItems().back()->block());
        EXPECT_NE(found, nullptr) << name;
        return found ? *found : AssetBlock{};
    }

    // The order of these members matters: session is constructed with ui, so ui must be declared
    // before it, and the folder is destroyed last.
    test::TempDir dir;
    test::ScriptedInterface ui;
    Session session;
};

writers::RgbaImage picture() {
    // x * 20 reaches 220 and y * 30 reaches 210, so neither spills out of its byte. The last
    // pixel, x 11 and y 7, is 0xDCD2804B.
    return writers::makeImage(12, 8, [](uint32_t x, uint32_t y) { return (x * 20) << 24 | (y * 30) << 16 | 0x8040 | x; });
}

TEST_P(ExtractPng, WritesTheTopLevelDecoded) {
    const Bytes dxt5 = writers::writeDdsImage(dds::Format::BC3, picture(), 0);
    const std::string path = dir.write("pack.emb", writers::writeEmb(GetParam(), {{writers::writeDdsSolid(2, 2, 0xFF0000FF), "a.dds"},
                                                                                   {dxt5, "b.dds"}}));
    AssetBlock block = open(path, "b.dds");
    ASSERT_EQ(block.typeTag, "DDS");
    // The upper-case extension must select PNG output just as a lower-case one does.
    ui.saveAnswers.push_back(dir.file("b.PNG"));
    EXPECT_TRUE(session.report(extractBlock(session, block)));
    EXPECT_TRUE(ui.messages.empty());

    // BC3 loses detail, so the expected pixels come from decoding the same DDS bytes and not from
    // picture().
    dds::DdsInfo info;
    ASSERT_TRUE(dds::parseDds(dxt5.data(), dxt5.size(), info));
    std::vector<uint8_t> expected;
    ASSERT_TRUE(dds::decodeLevel(dxt5.data(), dxt5.size(), info, 0, expected));
    DecodedPng png = readPng(writers::readFile(dir.file("b.PNG")));
    EXPECT_EQ(png.width, 12u);
    EXPECT_EQ(png.height, 8u);
    EXPECT_EQ(png.rgba, expected);

    // Any other name still gets the raw bytes.
    ui.saveAnswers.push_back(dir.file("b.dds"));
    EXPECT_TRUE(session.report(extractBlock(session, block)));
    EXPECT_EQ(writers::readFile(dir.file("b.dds")), dxt5);
}

TEST_P(ExtractPng, ShowsWhyNothingWasWritten) {
    Bytes broken = writers::writeDdsSolid(4, 4, 0xFFFFFFFF);
    broken[84] = 'Q';  // a fourCC nobody knows, with the fourCC flag...
    broken[80] = 0x4;
    const std::string path = dir.write("pack.emb", writers::writeEmb(GetParam(), {{broken, "bad.dds"},
                                                                                   {writers::writeDdsSolid(4, 4, 0xFF00FF00), "good.dds"}}));
    // Both blocks are fetched while the file is whole, since the steps below shorten and then
    // delete it.
    AssetBlock bad = open(path, "bad.dds");
    AssetBlock good = open(path, "good.dds");

    ui.saveAnswers.push_back(dir.file("bad.png"));
    EXPECT_FALSE(session.report(extractBlock(session, bad)));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Unable to decode texture: unsupported fourCC");
    EXPECT_EQ(ui.messages[0].title, path);
    EXPECT_EQ(ui.messages[0].icon, MessageIcon::Error);
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.png")));

    ui.saveAnswers.push_back(dir.file("no/such/dir/good.png"));
    EXPECT_FALSE(session.report(extractBlock(session, good)));
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[1].text, kUnableToCreate);
    // A failure on the output side is titled with the output path, while a failure to read or
    // decode the source is titled with the source path.
    EXPECT_EQ(ui.messages[1].title, dir.file("no/such/dir/good.png"));

    ioFaults().failWritePath = dir.file("good.png");
    ioFaults().failWriteAfterBytes = 10;
    ui.saveAnswers.push_back(dir.file("good.png"));
    EXPECT_FALSE(session.report(extractBlock(session, good)));
    // Cleared before the assertions: a failing ASSERT leaves the test at once and would keep the
    // write fault set for later ones.
    ioFaults().clear();
    ASSERT_EQ(ui.messages.size(), 3u);
    EXPECT_EQ(ui.messages[2].text, kUnableToWrite);

    // The file ends before the block does.
    std::filesystem::resize_file(path, static_cast<uintmax_t>(good.offset + good.size - 1));
    ui.saveAnswers.push_back(dir.file("cut.png"));
    EXPECT_FALSE(session.report(extractBlock(session, good)));
    ASSERT_EQ(ui.messages.size(), 4u);
    EXPECT_EQ(ui.messages[3].text, "Unable to decode texture: the block runs past the end of the file");
    // One missing byte at the block's end is enough to refuse it, and no output file may be left
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("cut.png")));

    std::filesystem::remove(path);
    ui.saveAnswers.push_back(dir.file("gone.png"));
    // The block is still known to the session, but its bytes are read from disk at extraction, so
    // a deleted source is reported now.
    EXPECT_FALSE(session.report(extractBlock(session, good)));
    ASSERT_EQ(ui.messages.size(), 5u);
    EXPECT_EQ(ui.messages[4].text, kUnableToOpen);
    EXPECT_EQ(ui.messages[4].title, path);
}

INSTANTIATE_TEST_SUITE_P(BothModes, ExtractPng, ::testing::ValuesIn(test::kBothModes),
                         [](const auto& info) { return test::modeName(info.param); });

}  // namespace
}  // namespace tavox
