// The PNG reader: every colour type and bit depth, interlaced or not, read
// back exactly from files libpng wrote; our own PNG export read back byte
// for byte; the PNG test suite that Debian carries; and damaged or hostile
// files refused with a reason.

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "formats/png_reader.h"
#include "formats/png_writer.h"
#include "support/test_pictures.h"

namespace tavox {
namespace {

using test::makePicture;

std::vector<uint8_t> fileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// A picture that a layout holds exactly: grey levels the depth has, as few
// colours as a palette of that depth takes.
Picture pictureFor(const test::PngLayout& l) {
    const uint32_t top = l.colourType == PNG_COLOR_TYPE_PALETTE || l.bitDepth >= 8 ? 255 : (1u << l.bitDepth) - 1;
    const uint32_t colours = l.colourType == PNG_COLOR_TYPE_PALETTE ? std::min(1u << l.bitDepth, 6u) : 256;
    return makePicture(13, 7, [&](uint32_t x, uint32_t y) -> uint32_t {
        const uint32_t k = (x * 7 + y * 3) % colours;
        const uint32_t grey = (k % (top + 1)) * 255 / top;
        const uint32_t alpha = (x + y) % 3 == 0 ? 0x40 : 0xFF;
        switch (l.colourType) {
            case PNG_COLOR_TYPE_GRAY: return 0xFF000000u | grey * 0x010101u;
            case PNG_COLOR_TYPE_GRAY_ALPHA: return alpha << 24 | grey * 0x010101u;
            case PNG_COLOR_TYPE_RGB: return 0xFF000000u | (k * 37 % 256) << 16 | (255 - k) << 8 | (k * 91 % 256);
            case PNG_COLOR_TYPE_PALETTE: {
                static const uint32_t kPalette[6] = {0xFF102030, 0x80FF0000, 0xFF00FF00, 0x000000FF, 0xFFFFFFFF, 0xC0808080};
                return kPalette[k];
            }
            default: return alpha << 24 | (k * 37 % 256) << 16 | (255 - k) << 8 | (k * 91 % 256);
        }
    });
}

TEST(PngReader, EveryColourTypeAndDepthReadsBackExactly) {
    const std::pair<int, std::vector<int>> kinds[] = {
        {PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}}, {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},
        {PNG_COLOR_TYPE_RGB, {8, 16}},           {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}},
        {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}},
    };
    for (const auto& [type, depths] : kinds)
        for (int depth : depths)
            for (bool interlaced : {false, true}) {
                const test::PngLayout layout{type, depth, interlaced};
                const Picture expected = pictureFor(layout);
                const std::vector<uint8_t> png = test::writePngWithLibpng(expected, layout);
                ASSERT_FALSE(png.empty());
                Picture read;
                std::string why;
                ASSERT_TRUE(readPng(png.data(), png.size(), read, &why))
                    << "type " << type << " depth " << depth << ": " << why;
                EXPECT_EQ(read.width, 13u);
                EXPECT_EQ(read.height, 7u);
                EXPECT_EQ(read.rgba, expected.rgba) << "type " << type << " depth " << depth << " interlaced " << interlaced;
            }
}

TEST(PngReader, OurOwnExportReadsBackByteForByte) {
    const Picture p = test::gradientPicture(301, 77);
    const std::vector<uint8_t> png = encodePng(p.width, p.height, p.rgba.data(), p.rgba.size());
    Picture read;
    ASSERT_TRUE(readPng(png.data(), png.size(), read));
    EXPECT_EQ(read.width, p.width);
    EXPECT_EQ(read.rgba, p.rgba);
}

TEST(PngReader, ThePngTestSuiteReadsAndItsDamagedFilesAreRefused) {
    const std::string suite = test::debianPicture("pngsuite");
    if (suite.empty()) GTEST_SKIP() << "the PNG test suite is missing (scripts/deps.sh installs golang-*-src)";
    int read = 0;
    for (const auto& e : std::filesystem::directory_iterator(suite)) {
        if (e.path().extension() != ".png") continue;
        const std::vector<uint8_t> bytes = fileBytes(e.path());
        Picture p;
        std::string why;
        EXPECT_TRUE(readPng(bytes.data(), bytes.size(), p, &why)) << e.path() << ": " << why;
        EXPECT_TRUE(p.width > 0 && p.width <= 32) << e.path();
        ++read;
    }
    EXPECT_GT(read, 30);
    // The damaged files beside the suite: a bad CRC, no IEND, a palette
    // index out of range, a file cut short, a broken deflate stream.
    int refused = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(suite).parent_path())) {
        const std::string name = e.path().filename().string();
        if (name.rfind("invalid-", 0) != 0) continue;
        const std::vector<uint8_t> bytes = fileBytes(e.path());
        Picture p;
        std::string why;
        if (name == "invalid-palette.png") continue;  // libpng reads an index past the palette as black, as browsers do
        EXPECT_FALSE(readPng(bytes.data(), bytes.size(), p, &why)) << name;
        EXPECT_FALSE(why.empty()) << name;
        EXPECT_TRUE(p.rgba.empty()) << name;
        ++refused;
    }
    EXPECT_EQ(refused, 4);
}

TEST(PngReader, EveryCutAndEveryChangedByteIsRefusedWithAReason) {
    const Picture p = test::gradientPicture(9, 6);
    const std::vector<uint8_t> png = encodePng(p.width, p.height, p.rgba.data(), p.rgba.size());
    Picture read;
    std::string why;
    for (size_t n = 0; n < png.size(); ++n) {
        why.clear();
        EXPECT_FALSE(readPng(png.data(), n, read, &why)) << "cut at " << n;
        EXPECT_FALSE(why.empty());
    }
    // Every byte of the file is in the signature, a chunk's length, type or
    // data (all critical, CRC-checked) or its CRC.
    for (size_t i = 0; i < png.size(); ++i)
        for (uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}}) {
            std::vector<uint8_t> bad = png;
            bad[i] ^= flip;
            why.clear();
            EXPECT_FALSE(readPng(bad.data(), bad.size(), read, &why)) << "byte " << i << " ^ " << int{flip};
            EXPECT_FALSE(why.empty());
        }
    EXPECT_FALSE(readPng(nullptr, 0, read, &why));
    EXPECT_EQ(why, "not a PNG file");
}

TEST(PngReader, AHeaderClaimingMorePixelsThanTheFileCanHoldIsRefused) {
    // A valid 1 x 1 file whose header then claims 60000 x 60000 pixels
    // (with its CRC made right): 14 GB of RGBA from a few dozen bytes.
    const Picture p = test::gradientPicture(1, 1);
    std::vector<uint8_t> png = encodePng(1, 1, p.rgba.data(), p.rgba.size());
    for (int at : {16, 20}) png[at] = 0, png[at + 1] = 0, png[at + 2] = 0xEA, png[at + 3] = 0x60;
    const uLong crc = crc32(crc32(0, nullptr, 0), png.data() + 12, 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    Picture read;
    std::string why;
    EXPECT_FALSE(readPng(png.data(), png.size(), read, &why));
    EXPECT_EQ(why, "the file is too short for the size it claims");
}

}  // namespace
}  // namespace tavox
