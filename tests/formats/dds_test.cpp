// The DDS reader: every pixel format decoded to known values, the BC block
// modes with their rounding, mip chains, cube maps, legacy headers, and
// headers that must be refused without reading or allocating beyond the data.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <random>

#include "formats/dds_image.h"
#include "writers/dds_writers.h"

namespace tavox {
namespace {

using dds::Format;
using writers::Bytes;
using writers::DdsHeaderOptions;

using Pixel = std::array<uint8_t, 4>;

// Leaves the other options, such as the mip count and the extended format code, at their defaults;
// tests that need them set them on the returned value.
DdsHeaderOptions header(Format f, uint32_t w, uint32_t h) {
    DdsHeaderOptions o;
    o.format = f;
    o.width = w;
    o.height = h;
    return o;
}

// Overwrites four bytes in little-endian order whatever the host's byte order. `at` counts from
// the start of the file, magic included, and at + 4 must not pass the end, since nothing here
// checks it.
void patch32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Parses and decodes level `level`; fails the test when either step fails.
std::vector<Pixel> decode(const Bytes& file, size_t level = 0, dds::DdsInfo* infoOut = nullptr) {
    dds::DdsInfo info;
    std::string why;
    // A fatal ASSERT needs a function returning void, so this one can only record the failure and
    // go on. Callers therefore assert the pixel count before they index the result.
    EXPECT_TRUE(dds::parseDds(file.data(), file.size(), info, &why)) << why;
    std::vector<uint8_t> rgba;
    EXPECT_TRUE(dds::decodeLevel(file.data(), file.size(), info, level, rgba));
    std::vector<Pixel> pixels(rgba.size() / 4);
    // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!rgba.empty()) std::memcpy(pixels.data(), rgba.data(), rgba.size());
    if (infoOut) *infoOut = info;
    return pixels;
}

// --- Plain formats ---------------------------------------------------------

struct PlainCase {
    const char* name;
    Format format;
    Bytes pixelBytes;            // two pixels as stored
    Pixel first, second;         // their RGBA
};

// Each case is a 2 x 1 picture, so the second pixel also checks the step from one pixel to the
// next. Its values differ from the first to expose swapped channels or an ignored alpha: the 0x77
// in the unused byte of X8R8G8B8 must still come out as 255.
TEST(DdsDecode, PlainFormatsGiveTheirChannelValues) {
    const PlainCase cases[] = {
        {"A8R8G8B8", Format::A8R8G8B8, {0x10, 0x20, 0x30, 0x40, 0xFF, 0x00, 0x80, 0x00}, {0x30, 0x20, 0x10, 0x40}, {0x80, 0x00, 0xFF, 0x00}},
        {"X8R8G8B8", Format::X8R8G8B8, {0x10, 0x20, 0x30, 0x00, 0x01, 0x02, 0x03, 0x77}, {0x30, 0x20, 0x10, 255}, {0x03, 0x02, 0x01, 255}},
        {"A8B8G8R8", Format::A8B8G8R8, {0x10, 0x20, 0x30, 0x40, 0xFF, 0x00, 0x80, 0x01}, {0x10, 0x20, 0x30, 0x40}, {0xFF, 0x00, 0x80, 0x01}},
        // 0xF800 pure red; 0x8410 is r=16 g=32 b=16: 5 and 6 bits widened by repeating their top bits.
        {"R5G6B5", Format::R5G6B5, {0x00, 0xF8, 0x10, 0x84}, {255, 0, 0, 255}, {132, 130, 132, 255}},
        // 0xFC00: alpha set, red 31; 0x001F: alpha clear, blue 31.
        {"A1R5G5B5", Format::A1R5G5B5, {0x00, 0xFC, 0x1F, 0x00}, {255, 0, 0, 255}, {0, 0, 255, 0}},
        // 0x1234: a=1 r=2 g=3 b=4, each times 17; 0xF0F0: a=15 r=0 g=15 b=0.
        {"A4R4G4B4", Format::A4R4G4B4, {0x34, 0x12, 0xF0, 0xF0}, {34, 51, 68, 17}, {0, 255, 0, 255}},
        {"L8", Format::L8, {0x80, 0x07}, {128, 128, 128, 255}, {7, 7, 7, 255}},
        {"A8L8", Format::A8L8, {0x80, 0x40, 0x00, 0xFF}, {128, 128, 128, 64}, {0, 0, 0, 255}},
        {"A8", Format::A8, {0x7F, 0x00}, {0, 0, 0, 127}, {0, 0, 0, 0}},
    };
    for (const PlainCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = writers::writeDds(header(c.format, 2, 1), {c.pixelBytes});
        dds::DdsInfo info;
        std::vector<Pixel> px = decode(file, 0, &info);
        EXPECT_EQ(info.format, c.format);
        ASSERT_EQ(px.size(), 2u);
        EXPECT_EQ(px[0], c.first);
        EXPECT_EQ(px[1], c.second);
    }
}

// Pixel formats as older tools described them: recognised by the masks and
// codes, as the common DDS readers do.
TEST(DdsParse, LegacyPixelFormatDescriptions) {
    // The seven numbers are in the order of the header's pixel format fields, so they can be
    // patched in one after another.
    struct Legacy {
        const char* name;
        uint32_t flags, fourCC, bits, r, g, b, a;
        Format expected;
    };
    const Legacy cases[] = {
        {"L8 written as RGB", 0x40, 0, 8, 0xFF, 0, 0, 0, Format::L8},
        {"A8L8 written as RGB", 0x41, 0, 16, 0xFF, 0, 0, 0xFF00, Format::A8L8},
        {"A8R8G8B8 without the alpha flag", 0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, Format::A8R8G8B8},
        {"A8 with an empty alpha mask", 0x2, 0, 8, 0, 0, 0, 0, Format::A8},
        {"no flags at all, masks of R5G6B5", 0, 0, 16, 0xF800, 0x07E0, 0x1F, 0, Format::R5G6B5},
        {"fourCC without its flag", 0, 0x31545844 /* DXT1 */, 0, 0, 0, 0, 0, Format::BC1},
        {"D3DFMT_A8R8G8B8 as fourCC", 0x4, 21, 0, 0, 0, 0, 0, Format::A8R8G8B8},
        {"D3DFMT_L8 as fourCC", 0x4, 50, 0, 0, 0, 0, 0, Format::L8},
        {"DXT2 premultiplied", 0x4, 0x32545844, 0, 0, 0, 0, 0, Format::BC2},
        {"DXT4 premultiplied", 0x4, 0x34545844, 0, 0, 0, 0, 0, Format::BC3},
        {"BC4U", 0x4, 0x55344342, 0, 0, 0, 0, 0, Format::BC4},
        {"BC5U", 0x4, 0x55354342, 0, 0, 0, 0, 0, Format::BC5},
    };
    for (const Legacy& c : cases) {
        SCOPED_TRACE(c.name);
        // The header starts out as a valid A8R8G8B8 one and only its pixel format is replaced, so
        // the size fields stay good and the outcome depends on the description alone.
        Bytes file = writers::ddsHeader(header(Format::A8R8G8B8, 4, 4));
        // The pixel format structure starts 72 bytes into the header, after the 4-byte magic. Its
        // first field is its own size, which stays as written; the flags follow at pf + 4.
        const size_t pf = 76;
        patch32(file, pf + 4, c.flags);
        patch32(file, pf + 8, c.fourCC);
        patch32(file, pf + 12, c.bits);
        patch32(file, pf + 16, c.r);
        patch32(file, pf + 20, c.g);
        patch32(file, pf + 24, c.b);
        patch32(file, pf + 28, c.a);
        file.resize(file.size() + 64, 0);  // enough for 4 x 4 of any format
        dds::DdsInfo info;
        std::string why;
        ASSERT_TRUE(dds::parseDds(file.data(), file.size(), info, &why)) << why;
        EXPECT_EQ(info.format, c.expected);
    }
}

TEST(DdsParse, ExtendedHeaderFormats) {
    const std::pair<uint32_t, Format> cases[] = {
        {71, Format::BC1}, {74, Format::BC2}, {77, Format::BC3}, {80, Format::BC4},
        {83, Format::BC5}, {28, Format::A8B8G8R8}, {87, Format::A8R8G8B8}, {85, Format::R5G6B5},
    };
    for (const auto& [dxgi, format] : cases) {
        SCOPED_TRACE(dxgi);
        DdsHeaderOptions o = header(format, 4, 4);
        // Setting this makes the writer add the extended header, whose format code is then what
        // names the pixel format.
        o.dxgiFormat = dxgi;
        Bytes file = writers::writeDds(o, {Bytes(64, 0x11)});
        // 4 bytes of magic, 124 of header and 20 of extended header make 148. The 64 bytes of data
        // fill a 4 x 4 picture at 32 bits a pixel; the smaller formats leave some unused, which
        // the reader must accept.
        ASSERT_EQ(file.size(), 148u + 64u);
        dds::DdsInfo info;
        ASSERT_TRUE(dds::parseDds(file.data(), file.size(), info));
        EXPECT_EQ(info.format, format);
        EXPECT_EQ(info.levels[0].offset, 148u);
    }
}

// --- Compressed blocks -----------------------------------------------------

Bytes blockFile(Format f, const Bytes& block) { return writers::writeDds(header(f, 4, 4), {block}); }

// Indices 0, 1, 2, 3, 0, 1, ... for the 16 pixels of a colour block.
constexpr uint8_t kCycle2[4] = {0xE4, 0xE4, 0xE4, 0xE4};

// Alpha/channel indices 0..7, 0..7 packed at three bits a pixel.
Bytes cycle3() {
    // 16 indices of 3 bits fill 48 bits, with pixel 0 in the lowest. Indices 0..7 take 24 bits and
    // come to 0xFAC688, so the six bytes are 88 C6 FA twice over.
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) bits |= static_cast<uint64_t>(i % 8) << (3 * i);
    Bytes b;
    for (int i = 0; i < 6; ++i) b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    return b;
}

// Lets a test spell a block as its stored parts in order, for example alpha, then endpoints, then
// indices.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Endpoints used below: 0xFFFF is white; 0x0821 (r=1, g=1, b=1) widens to (8, 4, 8).
const Bytes kWhiteThenDark = {0xFF, 0xFF, 0x21, 0x08};
// The same two colours swapped. As 16-bit numbers 0x0821 < 0xFFFF, and it is this order that puts
// a BC1 block into its three-colour mode.
const Bytes kDarkThenWhite = {0x21, 0x08, 0xFF, 0xFF};
// 0xE4 is 11 10 01 00 in bits and the lowest pair belongs to the leftmost pixel, so each row of
// four reads 0, 1, 2, 3 and pixel i uses palette entry i % 4.
const Bytes kCycleIndices(kCycle2, kCycle2 + 4);

// The four-colour palette of (white, dark): thirds rounded to nearest.
const Pixel kWhite{255, 255, 255, 255}, kDark{8, 4, 8, 255};
// Palette entry 2 when white is the first endpoint. Rounding down would give 172 instead of 173
// for red, so these values tell the two roundings apart.
const Pixel kTwoThirdsWhite{173, 171, 173, 255};  // (2*255+8)/3 = 172.67, (2*255+4)/3 = 171.33
const Pixel kTwoThirdsDark{90, 88, 90, 255};      // (255+16)/3 = 90.33, (255+8)/3 = 87.67

// 0xFFFF > 0x0821, so both in-between colours are interpolated and all four entries are opaque.
TEST(DdsDecode, Bc1FourColourMode) {
    std::vector<Pixel> px = decode(blockFile(Format::BC1, concat({kWhiteThenDark, kCycleIndices})));
    ASSERT_EQ(px.size(), 16u);
    const Pixel expected[4] = {kWhite, kDark, kTwoThirdsWhite, kTwoThirdsDark};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(px[i], expected[i % 4]) << i;
}

TEST(DdsDecode, Bc1ThreeColourModeHasTransparentBlack) {
    std::vector<Pixel> px = decode(blockFile(Format::BC1, concat({kDarkThenWhite, kCycleIndices})));
    // c0 <= c1: the mean (rounded: 131.5 -> 132, 129.5 -> 130) and transparent black.
    const Pixel expected[4] = {kDark, kWhite, {132, 130, 132, 255}, {0, 0, 0, 0}};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(px[i], expected[i % 4]) << i;
    // Equal endpoints are the three-colour mode too.
    px = decode(blockFile(Format::BC1, concat({{0x1F, 0x00, 0x1F, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF}})));
    // All indices are 3 here. Four-colour mode would turn that into opaque blue, so transparent
    // black proves that equality falls on the three-colour side.
    for (const Pixel& p : px) EXPECT_EQ(p, (Pixel{0, 0, 0, 0}));
}

TEST(DdsDecode, Bc2ExplicitAlphaAndAlwaysFourColours) {
    Bytes alpha;
    // The shift binds tighter than the |, so the odd value lands in the high nibble: i = 0 gives
    // 0x10 and i = 7 gives 0xFE. The low nibble belongs to the earlier pixel, so pixel i has alpha
    // i.
    for (int i = 0; i < 8; ++i) alpha.push_back(static_cast<uint8_t>((2 * i) | (2 * i + 1) << 4));  // nibbles 0..15
    // c0 <= c1 still interpolates four colours in BC2.
    std::vector<Pixel> px = decode(blockFile(Format::BC2, concat({alpha, kDarkThenWhite, kCycleIndices})));
    // Entry 2 lies nearer the first endpoint, which is the dark one here, so the two thirds change
    // places compared with the white-first palette.
    const Pixel colours[4] = {kDark, kWhite, kTwoThirdsDark, kTwoThirdsWhite};
    for (int i = 0; i < 16; ++i) {
        Pixel e = colours[i % 4];
        // A 4-bit alpha widens by repeating its nibble, which is the same as times 17: 0 stays 0,
        // 8 becomes 136 and 15 becomes 255.
        e[3] = static_cast<uint8_t>(17 * i);
        EXPECT_EQ(px[i], e) << i;
    }
}

// Values of the interpolated channel block, rounded to nearest.
const uint8_t kEightValues[8] = {200, 100, 186, 171, 157, 143, 129, 114};  // 1300/7 = 185.7, ...
// The first endpoint is not above the second, so only four values lie between them, in fifths:
// (4*10 + 33)/5 = 14.6 gives 15, and (10 + 4*33)/5 = 28.4 gives 28. Indices 6 and 7 are the
// constants 0 and 255.
const uint8_t kSixValues[8] = {10, 33, 15, 19, 24, 28, 0, 255};           // 73/5 = 14.6, 96/5 = 19.2, ...

TEST(DdsDecode, Bc3AlphaEightAndSixValueModes) {
    // The order of the two endpoints alone selects the mode: 200 > 100 gives eight interpolated
    // values, 10 < 33 gives six and the two constants.
    struct Mode {
        Bytes endpoints;
        const uint8_t* values;
    } modes[] = {{{200, 100}, kEightValues}, {{10, 33}, kSixValues}};
    for (const Mode& m : modes) {
        // The 16 bytes are 2 of alpha endpoints, 6 of alpha indices, 4 of colour endpoints and 4
        // of colour indices. Colour repeats after four pixels and alpha after eight, so a mix-up
        // of the two index streams shows.
        std::vector<Pixel> px = decode(blockFile(Format::BC3, concat({m.endpoints, cycle3(), kWhiteThenDark, kCycleIndices})));
        const Pixel colours[4] = {kWhite, kDark, kTwoThirdsWhite, kTwoThirdsDark};
        for (int i = 0; i < 16; ++i) {
            Pixel e = colours[i % 4];
            e[3] = m.values[i % 8];
            EXPECT_EQ(px[i], e) << i;
        }
    }
}

TEST(DdsDecode, Bc4AndBc5Channels) {
    // A BC4 block is the alpha half of a BC3 block used as the red channel; green and blue read as
    // 0 and alpha as 255.
    std::vector<Pixel> px = decode(blockFile(Format::BC4, concat({{200, 100}, cycle3()})));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(px[i], (Pixel{kEightValues[i % 8], 0, 0, 255})) << i;

    // Two such blocks, red first and then green. They use different modes, so swapped channels, or
    // a mode carried over from one to the other, would give wrong values.
    px = decode(blockFile(Format::BC5, concat({{200, 100}, cycle3(), {10, 33}, cycle3()})));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(px[i], (Pixel{kEightValues[i % 8], kSixValues[i % 8], 0, 255})) << i;
}

TEST(DdsDecode, PartialBlocksAtTheEdgesAreClipped) {
    // 5 x 6: two blocks across, two down; each block one solid colour.
    const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    Bytes data;
    // Both endpoints are the same colour, which selects three-colour mode, but with all indices 0
    // each pixel takes the first endpoint and the block is solid.
    for (uint16_t c : colours) data.insert(data.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 8), 0, 0, 0, 0});
    // The right-hand blocks supply only the column x = 4 and the lower ones only the rows 4 and 5.
    // The rest of each block must be dropped, not wrapped into the next row.
    std::vector<Pixel> px = decode(writers::writeDds(header(Format::BC1, 5, 6), {data}));
    ASSERT_EQ(px.size(), 30u);
    const Pixel solid[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(px[y * 5 + x], solid[(y / 4) * 2 + x / 4]) << x << "," << y;
}

// The writers' encoders against the decoder: what the fixtures hold decodes
// close to the picture they were made from.
TEST(DdsDecode, EncodedPicturesDecodeCloseToTheSource) {
    // Colours change along x (a line in colour space, as two endpoints can
    // hold), alpha along y.
    writers::RgbaImage image = writers::makeImage(16, 8, [](uint32_t x, uint32_t y) {
        // Alpha is the top byte and falls from 255 at y = 0 to 45 at y = 7. It passes 128 between
        // y = 4 (135) and y = 5 (105), so the lower row of 4 x 4 blocks mixes opaque and
        // transparent pixels for the one-bit formats.
        return (255 - y * 30) << 24 | (x * 16) << 16 | (255 - x * 16) << 8 | 0x40;
    });
    // What the format can hold of the source's alpha: the value itself, nothing (it reads as 255),
    // or whether it is at least 128.
    enum Alpha { Kept, Opaque, OneBit };
    struct Case {
        Format format;
        int tolerance;
        Alpha alpha;
    };
    const Case cases[] = {
        {Format::A8R8G8B8, 0, Kept}, {Format::X8R8G8B8, 0, Opaque}, {Format::A8B8G8R8, 0, Kept},
        {Format::R5G6B5, 4, Opaque}, {Format::A1R5G5B5, 4, OneBit},  {Format::A4R4G4B4, 8, Kept},
        {Format::BC1, 12, OneBit},   {Format::BC2, 12, Kept},        {Format::BC3, 12, Kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(dds::formatName(c.format));
        std::vector<Pixel> px = decode(writers::writeDdsImage(c.format, image));
        ASSERT_EQ(px.size(), 128u);
        for (size_t i = 0; i < px.size(); ++i) {
            const uint8_t* src = &image.pixels[4 * i];
            const int alpha = c.alpha == Kept ? src[3] : c.alpha == Opaque ? 255 : src[3] >= 128 ? 255 : 0;
            // Only a kept alpha may be off by the tolerance. An opaque or one-bit alpha has to
            // come out as exactly 0 or 255.
            ASSERT_NEAR(px[i][3], alpha, c.alpha == Kept ? c.tolerance : 0) << i;
            // BC1 has no room for the colour of a transparent pixel, so there is nothing to
            // compare. A1R5G5B5 stores the colour beside the alpha bit, so its transparent pixels
            // are still checked.
            if (c.format == Format::BC1 && alpha == 0) continue;  // transparent black
            for (int ch = 0; ch < 3; ++ch) ASSERT_NEAR(px[i][ch], src[ch], c.tolerance) << i << " " << ch;
        }
    }
}

// --- Mip chains and cube maps ----------------------------------------------

TEST(DdsParse, MipChainLevelsFollowEachOther) {
    // A last argument of 0 asks the writer for the full chain down to 1 x 1.
    Bytes file = writers::writeDdsImage(Format::BC1, writers::makeImage(64, 16, [](uint32_t, uint32_t) { return 0xFF00FF00u; }), 0);
    dds::DdsInfo info;
    ASSERT_TRUE(dds::parseDds(file.data(), file.size(), info));
    // The longer side sets the count: 64 halves six times to reach 1, giving 7 levels. The height
    // reaches 1 two levels earlier and stays there.
    const uint32_t dims[7][2] = {{64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}};
    // BC1 takes 8 bytes for each 4 x 4 block, with both sides rounded up to whole blocks: 64 x 16
    // is 16 * 4 * 8 = 512, 8 x 2 is 2 * 1 * 8 = 16, and the last three levels still cost one block
    // each.
    const size_t sizes[7] = {512, 128, 32, 16, 8, 8, 8};
    ASSERT_EQ(info.levels.size(), 7u);
    size_t at = 128;
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(info.levels[i].width, dims[i][0]);
        EXPECT_EQ(info.levels[i].height, dims[i][1]);
        EXPECT_EQ(info.levels[i].offset, at);
        EXPECT_EQ(info.levels[i].size, sizes[i]);
        at += sizes[i];
        std::vector<Pixel> px = decode(file, i);
        ASSERT_EQ(px.size(), size_t{dims[i][0]} * dims[i][1]);
        EXPECT_EQ(px.back(), (Pixel{0, 255, 0, 255}));
    }
    // The levels lie back to back and use up the file, with no padding between or after them.
    EXPECT_EQ(at, file.size());
}

TEST(DdsParse, MipCounts) {
    auto image = writers::makeImage(8, 8, [](uint32_t x, uint32_t) { return 0xFF000000u | x * 30; });
    const Bytes full = writers::writeDdsImage(Format::A8R8G8B8, image, 0);  // 4 levels
    dds::DdsInfo info;

    // A count beyond the full chain keeps the chain.
    Bytes file = full;
    // Offset 28 is the mip count. An 8 x 8 picture has only the levels 8, 4, 2 and 1, so a claim
    // of 40 is cut to 4.
    patch32(file, 28, 40);
    ASSERT_TRUE(dds::parseDds(file.data(), file.size(), info));
    EXPECT_EQ(info.levels.size(), 4u);

    // Declared levels must all be there...
    file = full;
    file.pop_back();
    std::string why;
    EXPECT_FALSE(dds::parseDds(file.data(), file.size(), info, &why));
    // `info` still held the four levels of the parse above, so this also checks that a refused
    // file clears what an earlier one left.
    EXPECT_TRUE(info.levels.empty());

    // ... but a count left in a header without the mip flags is a stale
    // field: the levels present are kept.
    DdsHeaderOptions o = header(Format::A8R8G8B8, 8, 8);
    o.mipCount = 4;
    o.mipCountFlag = false;
    // Only the 256 bytes of the first level follow the header, although its count says 4.
    file = writers::writeDds(o, {writers::encodeLevel(Format::A8R8G8B8, image)});
    ASSERT_TRUE(dds::parseDds(file.data(), file.size(), info));
    EXPECT_EQ(info.levels.size(), 1u);
    // With every level there, the count is used without the flags.
    file = writers::writeDds(o, {Bytes(full.begin() + 128, full.end())});
    ASSERT_TRUE(dds::parseDds(file.data(), file.size(), info));
    EXPECT_EQ(info.levels.size(), 4u);
}

TEST(DdsParse, CubeMapGivesItsFirstFace) {
    std::vector<writers::RgbaImage> faces;
    for (uint32_t i = 0; i < 6; ++i)
        faces.push_back(writers::makeImage(8, 8, [i](uint32_t, uint32_t) { return 0xFF000000u | (i * 40) << 16; }));
    // Face i has i * 40 in one colour channel, so face 0 alone is plain black and data taken from
    // a later face would show.
    Bytes file = writers::writeDdsCube(Format::A8R8G8B8, faces, 0);
    dds::DdsInfo info;
    std::vector<Pixel> px = decode(file, 0, &info);
    EXPECT_TRUE(info.cubeMap);
    ASSERT_EQ(info.levels.size(), 4u);
    // One face with its chain is 256 + 64 + 16 + 4 = 340 bytes. The levels must end there and not
    // run on into the second face.
    EXPECT_EQ(info.levels.back().offset + info.levels.back().size, 128u + 256 + 64 + 16 + 4);
    for (const Pixel& p : px) EXPECT_EQ(p, (Pixel{0, 0, 0, 255}));
    // Only the first face is read: a file cut after it still shows.
    file.resize(128 + 340);
    EXPECT_TRUE(dds::parseDds(file.data(), file.size(), info));
}

// --- Refusals --------------------------------------------------------------

TEST(DdsParse, RefusesWhatItCannotRead) {
    // 8 x 8 in BC1 is four blocks of 8 bytes, exactly the 32 given, so losing a single byte
    // already makes the file too short.
    const Bytes good = writers::writeDds(header(Format::BC1, 8, 8), {Bytes(32, 0)});
    // The damage is a function on the whole file because some cases change its length and not just
    // a field.
    struct Bad {
        const char* name;
        std::function<void(Bytes&)> damage;
    };
    const Bad cases[] = {
        {"shorter than the header", [](Bytes& b) { b.resize(127); }},
        {"empty", [](Bytes& b) { b.clear(); }},
        {"wrong magic", [](Bytes& b) { b[3] = 'X'; }},
        {"zero width", [](Bytes& b) { patch32(b, 16, 0); }},
        {"zero height", [](Bytes& b) { patch32(b, 12, 0); }},
        {"data one byte short", [](Bytes& b) { b.pop_back(); }},
        {"no data", [](Bytes& b) { b.resize(128); }},
        {"huge dimensions", [](Bytes& b) { patch32(b, 12, 0x7FFFFFFF), patch32(b, 16, 0x7FFFFFFF); }},
        {"largest dimensions", [](Bytes& b) { patch32(b, 12, 0xFFFFFFFF), patch32(b, 16, 0xFFFFFFFF); }},
        {"huge dimensions and mip count", [](Bytes& b) {
             // The flags at offset 8 now declare the mip count as well. Each side rounds up to
             // 2^29 blocks, so the first level needs 2^61 bytes; in 32-bit arithmetic that is 0
             // and would seem to fit.
             patch32(b, 12, 0x7FFFFFFF), patch32(b, 16, 0x7FFFFFFF), patch32(b, 28, 0xFFFFFFFF), patch32(b, 8, 0x21007);
         }},
        {"unknown fourCC", [](Bytes& b) { patch32(b, 84, 0x31545845); }},
        {"signed BC4", [](Bytes& b) { patch32(b, 84, 0x53344342); }},
        {"volume texture", [](Bytes& b) { patch32(b, 112, 0x200000); }},
        {"depth", [](Bytes& b) { patch32(b, 8, 0x801007), patch32(b, 24, 4); }},
        {"unsupported masks (X1R5G5B5)", [](Bytes& b) {
             // These are the colour masks of a 5-5-5 format with an alpha mask of 0. The reader
             // has to look at the alpha mask too, or it would take this for A1R5G5B5.
             patch32(b, 80, 0x40), patch32(b, 84, 0), patch32(b, 88, 16), patch32(b, 92, 0x7C00),
                 patch32(b, 96, 0x3E0), patch32(b, 100, 0x1F), patch32(b, 104, 0);
         }},
        {"DX10 header cut", [](Bytes& b) { patch32(b, 84, 0x30315844), b.resize(140); }},
        {"DX10 volume", [](Bytes& b) {
             patch32(b, 84, 0x30315844);
             // Five little-endian words: 71, 4, 0, 1, 0. The 71 is a format the reader accepts as
             // BC1, so the refusal has to come from the second word, where 4 means a
             // three-dimensional texture.
             Bytes x = {71, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
             b.insert(b.begin() + 128, x.begin(), x.end());
         }},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = good;
        c.damage(file);
        dds::DdsInfo info;
        std::string why;
        EXPECT_FALSE(dds::parseDds(file.data(), file.size(), info, &why));
        // A refusal has to give its reason and leave no levels that a caller could go on to
        // decode.
        EXPECT_FALSE(why.empty());
        EXPECT_TRUE(info.levels.empty());
    }
    dds::DdsInfo info;
    // The reason is optional, and no data at all is refused like a file that is too short.
    EXPECT_FALSE(dds::parseDds(nullptr, 0, info));
}

TEST(DdsDecode, ChecksTheLevelAgainstTheBytes) {
    const Bytes file = writers::writeDds(header(Format::BC3, 8, 8), {Bytes(64, 0)});
    dds::DdsInfo info;
    ASSERT_TRUE(dds::parseDds(file.data(), file.size(), info));
    std::vector<uint8_t> rgba;
    EXPECT_FALSE(dds::decodeLevel(file.data(), file.size(), info, 1, rgba));  // no such level
    // The vector still owns the last byte; only the size passed in is smaller. The decoder has to
    // go by that size and not by what the parse found earlier.
    EXPECT_FALSE(dds::decodeLevel(file.data(), file.size() - 1, info, 0, rgba));  // fewer bytes than parsed
    dds::DdsInfo forged = info;
    // At this width the level would need 0x4000 * 2 blocks of 16 bytes, 524288 in all, against the
    // 64 it has.
    forged.levels[0].width = 0x10000;  // larger than the level's bytes
    EXPECT_FALSE(dds::decodeLevel(file.data(), file.size(), forged, 0, rgba));
    forged = info;
    // Adding the level's 64 bytes to this offset wraps round to 55, which is below the file's 192.
    // A plain check of offset + size against the file size would let it through.
    forged.levels[0].offset = SIZE_MAX - 8;
    EXPECT_FALSE(dds::decodeLevel(file.data(), file.size(), forged, 0, rgba));
    EXPECT_TRUE(rgba.empty());
}

// Damaged copies of valid files of every format: cut anywhere, bytes of the
// header changed at random. Nothing may crash or read outside the bytes
// (run under the address sanitizer to see the latter).
TEST(DdsParse, SurvivesDamagedFiles) {
    // The height of 10 is not a multiple of 4, so the compressed formats have partial blocks at
    // the largest level too.
    auto image = writers::makeImage(12, 10, [](uint32_t x, uint32_t y) { return 0x80000000u | x << 20 | y << 4; });
    std::vector<Bytes> files;
    for (Format f : {Format::BC1, Format::BC2, Format::BC3, Format::BC4, Format::BC5, Format::A8R8G8B8,
                     Format::R5G6B5, Format::A8L8, Format::A8})
        files.push_back(writers::writeDdsImage(f, image, 0));
    // The seed is fixed and the generator's sequence is set by the standard, so a failing round
    // comes back on the next run.
    std::mt19937 rng(1234);
    for (const Bytes& good : files) {
        for (size_t cut = 0; cut < good.size(); cut += 7) {
            Bytes b(good.begin(), good.begin() + cut);
            dds::DdsInfo info;
            if (dds::parseDds(b.data(), b.size(), info)) {
                std::vector<uint8_t> rgba;
                // A file that parses must also decode at each level it lists: the parser may not
                // promise levels whose bytes are not there.
                for (size_t l = 0; l < info.levels.size(); ++l) EXPECT_TRUE(dds::decodeLevel(b.data(), b.size(), info, l, rgba));
            }
        }
        for (int round = 0; round < 300; ++round) {
            Bytes b = good;
            // The index runs from 4 to 127, so the magic stays intact and the damage gets past the
            // first check into the header's fields.
            for (int k = 0; k < 3; ++k) b[4 + rng() % 124] = static_cast<uint8_t>(rng());
            dds::DdsInfo info;
            if (dds::parseDds(b.data(), b.size(), info)) {
                std::vector<uint8_t> rgba;
                for (size_t l = 0; l < info.levels.size(); ++l) {
                    EXPECT_TRUE(dds::decodeLevel(b.data(), b.size(), info, l, rgba));
                    // The output must match the dimensions the damaged header led to, and `rgba`
                    // is reused, so pixels left over from a larger level would show here.
                    EXPECT_EQ(rgba.size(), size_t{info.levels[l].width} * info.levels[l].height * 4);
                }
            }
        }
    }
}

// --- What the texture view says ------------------------------------------

// The description of DDS bytes, or kUnreadableTexture when they do not parse.
std::string describeFile(const uint8_t* data, size_t size) {
    // The null test comes first, so absent data never reaches the parser and gives the same text
    // as bytes that do not parse.
    dds::DdsInfo info;
    if (!data || !dds::parseDds(data, size, info)) return dds::kUnreadableTexture;
    return dds::describe(info);
}

TEST(DdsText, DescribesSizeFormatLevelsAndCubeMaps) {
    auto image = [](uint32_t w, uint32_t h) {
        return writers::makeImage(w, h, [](uint32_t x, uint32_t y) { return 0x80000000u | (x * 7 + y) % 256; });
    };
    std::vector<writers::RgbaImage> faces(6, image(16, 16));
    Bytes cut = writers::writeDdsImage(Format::BC1, image(8, 8), 0);
    // The missing byte belongs to the last 1 x 1 level. The header declares the full chain, so the
    // whole file is refused although the larger levels are complete.
    cut.resize(cut.size() - 1);
    const struct {
        const char* name;
        Bytes file;
        // The bytes C3 97 are the multiplication sign in UTF-8. The literals below are split after
        // it because a hex escape takes in all hex digits that follow, and the height's digits
        // would become part of it.
        std::string text;
    } cases[] = {
        {"full chain", writers::writeDdsImage(Format::BC3, image(256, 128), 0), "256\xC3\x97" "128 DXT5, 9 mips"},
        {"one level", writers::writeDdsImage(Format::A8R8G8B8, image(64, 32), 1), "64\xC3\x97" "32 A8R8G8B8, 1 mip"},
        {"three levels", writers::writeDdsImage(Format::BC5, image(40, 12), 3), "40\xC3\x97" "12 ATI2, 3 mips"},
        {"cube map", writers::writeDdsCube(Format::BC1, faces, 0), "16\xC3\x97" "16 DXT1, 5 mips, cube map"},
        {"cube map, one level", writers::writeDdsCube(Format::L8, faces, 1), "16\xC3\x97" "16 L8, 1 mip, cube map"},
        {"cut short", cut, "Unreadable texture"},
        {"header only", Bytes(cut.begin(), cut.begin() + 100), "Unreadable texture"},
        {"empty", Bytes{}, "Unreadable texture"},
        {"not a DDS", Bytes(200, 0x41), "Unreadable texture"},
    };
    for (const auto& c : cases) EXPECT_EQ(describeFile(c.file.data(), c.file.size()), c.text) << c.name;
    EXPECT_EQ(describeFile(nullptr, 0), "Unreadable texture");
}

TEST(DdsText, NamesEachMipLevelWithItsSize) {
    const Bytes file = writers::writeDdsImage(
        Format::BC1, writers::makeImage(256, 128, [](uint32_t, uint32_t) { return 0xFF0000FFu; }), 0);
    dds::DdsInfo info;
    ASSERT_TRUE(dds::parseDds(file.data(), file.size(), info));
    EXPECT_EQ(dds::levelText(info, 0), "Mip 0 (256\xC3\x97" "128)");
    EXPECT_EQ(dds::levelText(info, 3), "Mip 3 (32\xC3\x97" "16)");
    // Shifting 128 right by 8 gives 0, so the height has to be held at 1.
    EXPECT_EQ(dds::levelText(info, 8), "Mip 8 (1\xC3\x97" "1)");
    // The size text prints the numbers as given, without raising a 0 to 1.
    EXPECT_EQ(dds::sizeText(0, 4096), "0\xC3\x97" "4096");
}

}  // namespace
}  // namespace tavox
