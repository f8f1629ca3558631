// Pictures made into textures: the levels (sizes as DDS defines them,
// colours in linear light, 1-bit alpha keeping its share of opaque pixels,
// normal maps of unit length), every format against libsquish's cluster
// fit on every level of real pictures, and the texture's bytes (size,
// header and other bytes kept; a texture of other dimensions complete).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "commands/texture_import.h"
#include "formats/block_encoder.h"
#include "formats/texture_encoder.h"
#include "formats/texture_levels.h"
#include "support/test_pictures.h"
#include "writers/dds_writers.h"

namespace tavox {
namespace {

using dds::Format;
using namespace texture;

// The block-compressed formats that the comparison with the reference encoder runs through.
constexpr Format kCompressed[] = {Format::BC1, Format::BC2, Format::BC3, Format::BC4, Format::BC5};
// Tests that need only the uncompressed formats go through this list too and skip those for which
// dds::isCompressed holds, so a format added here reaches them as well.
constexpr Format kEveryFormat[] = {Format::BC1,      Format::BC2,      Format::BC3,      Format::BC4,
                                   Format::BC5,      Format::A8R8G8B8, Format::X8R8G8B8, Format::A8B8G8R8,
                                   Format::R5G6B5,   Format::A1R5G5B5, Format::A4R4G4B4, Format::L8,
                                   Format::A8L8,     Format::A8};

// Both types keep four bytes per pixel in the order red, green, blue, alpha, so the pixels are
// copied over without conversion.
writers::RgbaImage asImage(const Picture& p) {
    writers::RgbaImage image(p.width, p.height);
    image.pixels = p.rgba;
    return image;
}

// A texture of the picture's size in `format` with its full chain, from our writers.
std::vector<uint8_t> textureLike(const Picture& p, Format format, uint32_t mips = 0) {
    // A mips of 0 asks the writer for every level down to 1x1; any other value is the number of
    // levels.
    return writers::writeDdsImage(format, asImage(p), mips);
}

// Each side is halved rounding down but never goes below 1, and the chain ends when both are 1. So
// 256x128 has nine levels (256, 128, 64 and so on to 1), and 5x3 has three: 5x3, 2x1, 1x1.
TEST(TextureLevels, SidesHalveDownToOneAsDdsDefinesThem) {
    EXPECT_EQ(fullChain(256, 128), 9u);
    EXPECT_EQ(fullChain(5, 3), 3u);
    EXPECT_EQ(fullChain(1, 1), 1u);
    const Picture p = test::gradientPicture(5, 3);
    const std::vector<Picture> levels = makeLevels(p, planLevels(Format::BC1, false, p, 3));
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(levels[1].width, 2u);
    EXPECT_EQ(levels[1].height, 1u);
    EXPECT_EQ(levels[2].width, 1u);
    EXPECT_EQ(levels[2].height, 1u);
}

TEST(TextureLevels, ColoursAverageInLinearLightAndValuesAsTheyAre) {
    // Black and white stripes: half the light is sRGB 188, not 128.
    const Picture stripes = test::makePicture(32, 32, [](uint32_t x, uint32_t) { return x % 2 ? 0xFFFFFFFFu : 0xFF000000u; });
    // The same stripes go through a colour format and a value format. Half of full light is 0.5
    // linear, which sRGB writes as 188, while BC4 holds plain values, whose mean is (0 + 255) / 2
    // = 127.5. The pixel read is in the middle of the 16x16 level, away from the edges.
    for (Format f : {Format::A8R8G8B8, Format::BC4}) {
        const std::vector<Picture> levels = makeLevels(stripes, planLevels(f, false, stripes, 2));
        const uint8_t* middle = levels[1].at(8, 8);
        EXPECT_NEAR(middle[0], f == Format::BC4 ? 128 : 188, 1) << dds::formatName(f);
    }
    // Alpha is averaged as it is, and colours do not follow it.
    const Picture halfClear = test::makePicture(32, 32, [](uint32_t x, uint32_t) { return x % 2 ? 0xFF4080C0u : 0x004080C0u; });
    // Clear and opaque columns share one colour, so blue has to stay exactly 0xC0 while alpha goes
    // to 127.5. Colour multiplied by alpha would come out darker here.
    const std::vector<Picture> levels = makeLevels(halfClear, planLevels(Format::BC3, false, halfClear, 2));
    EXPECT_NEAR(levels[1].at(8, 8)[3], 128, 1);
    EXPECT_EQ(levels[1].at(8, 8)[2], 0xC0);
}

TEST(TextureLevels, OneBitAlphaKeepsItsShareOfOpaquePixelsAndClearColoursDoNotBleed) {
    for (Format f : {Format::BC1, Format::A1R5G5B5}) {
        const Picture p = test::cutOutPicture(64, 48);
        const LevelPlan plan = planLevels(f, false, p, fullChain(64, 48));
        // The checks below hold only for coverage alpha, where a pixel is either opaque or clear,
        // so the test stops if the plan chose another mode.
        ASSERT_EQ(plan.alpha, Alpha::Coverage);
        const std::vector<Picture> levels = makeLevels(p, plan);
        // Counts alpha bytes of exactly 255, starting at index 3 and going four bytes at a time.
        // Dividing by the number of pixels makes levels of different sizes comparable.
        const auto share = [](const Picture& l) {
            size_t opaque = 0;
            for (size_t i = 3; i < l.rgba.size(); i += 4) opaque += l.rgba[i] == 255;
            return static_cast<double>(opaque) / static_cast<double>(l.rgba.size() / 4);
        };
        const double top = share(levels[0]);
        for (size_t i = 1; i < levels.size(); ++i) {
            const double pixels = levels[i].rgba.size() / 4.0;
            // A level can only hold a whole number of opaque pixels, so the nearest share may be
            // off by half a pixel. On the 32x24 level that is 0.5 / 768; on the 1x1 level it is
            // 0.5, so its one pixel takes whichever state is nearer.
            EXPECT_NEAR(share(levels[i]), top, 0.5 / pixels + 1e-9) << dds::formatName(f) << " level " << i;
            // Clear pixels are white; an opaque one takes nothing of them.
            for (size_t k = 0; k < levels[i].rgba.size(); k += 4) {
                if (levels[i].rgba[k + 3] == 255) {
                    // Blue shows the bleeding because white has 255 of it. A tenth of white mixed
                    // into black in linear light already gives sRGB 89, well above the limit of
                    // 0x40 (64).
                    EXPECT_LE(levels[i].rgba[k + 2], 0x40) << "level " << i;
                }
            }
        }
    }
}

// The decoded normals of every level of a normal map: unit length within
// what the format can say.
void expectUnitNormals(const std::vector<uint8_t>& dds, bool twoChannels, double meanTolerance, double maxTolerance,
                       const std::string& what) {
    dds::DdsInfo info;
    // A failed ASSERT leaves only this helper, not the test that called it; the test is still
    // marked as failed and goes on with its next line.
    ASSERT_TRUE(dds::parseDds(dds.data(), dds.size(), info));
    for (size_t level = 0; level < info.levels.size(); ++level) {
        const Picture p = test::decodedLevel(dds, level);
        double sum = 0, worst = 0;
        for (size_t i = 0; i < p.rgba.size(); i += 4) {
            // Bytes 0 to 255 stand for -1 to 1. Zero falls between 127 and 128, so even a flat
            // normal stored as 128 reads as about 0.004.
            const double x = p.rgba[i] / 127.5 - 1, y = p.rgba[i + 1] / 127.5 - 1, z = p.rgba[i + 2] / 127.5 - 1;
            // Two channels: z is implied, and x and y must leave room for it.
            const double off = twoChannels ? std::max(0.0, std::sqrt(x * x + y * y) - 1) : std::fabs(std::sqrt(x * x + y * y + z * z) - 1);
            sum += off;
            worst = std::max(worst, off);
        }
        // The mean catches a level that is slightly off everywhere, and the worst value catches a
        // single bad pixel that the mean would hide.
        EXPECT_LE(sum / (p.rgba.size() / 4), meanTolerance) << what << " level " << level;
        EXPECT_LE(worst, maxTolerance) << what << " level " << level;
    }
}

TEST(TextureLevels, NormalMapsAreFilteredAsVectorsAndUnitOnEveryLevel) {
    const Picture bumps = test::bumpsPicture(64, 64);
    // BC5 keeps x and y; the normal-map file's formats keep x, y and z.
    const Encoded bc5 = encodeIntoTexture(textureLike(bumps, Format::BC5).data(), textureLike(bumps, Format::BC5).size(),
                                          bumps, false);
    ASSERT_EQ(bc5.status, Encoded::Status::Done);
    expectUnitNormals(bc5.bytes, true, 0.002, 0.02, "BC5");
    for (Format f : {Format::A8R8G8B8, Format::BC1, Format::BC3}) {
        const std::vector<uint8_t> original = textureLike(bumps, f);
        const Encoded e = encodeIntoTexture(original.data(), original.size(), bumps, true);
        ASSERT_EQ(e.status, Encoded::Status::Done);
        // Uncompressed channels are off by rounding alone: half a step is 0.5 / 127.5 = 0.0039,
        // and three channels together give at most 0.0068, under the 0.008 allowed. Block
        // compression makes the pixels of a block share a few colours, so its limits are much
        // wider.
        const bool compressed = dds::isCompressed(f);
        expectUnitNormals(e.bytes, false, compressed ? 0.05 : 0.006, compressed ? 0.15 : 0.008, dds::formatName(f));
    }
    // Filtered as vectors: opposite slopes average to straight up, and the
    // result is made unit length again (not shortened toward the middle).
    const Picture ridges = test::makePicture(32, 32, [](uint32_t x, uint32_t) { return x % 2 ? 0xFFDA80B5u : 0xFF2580B5u; });
    // The red values 0xDA and 0x25 (218 and 37) average to 127.5, which is no slope. Blue is 0xB5
    // (181) in every pixel and would stay there if only averaged; reaching 255 shows that the
    // length was restored.
    const std::vector<Picture> levels = makeLevels(ridges, planLevels(Format::A8R8G8B8, true, ridges, 2));
    const uint8_t* n = levels[1].at(8, 8);
    EXPECT_NEAR(n[0], 128, 1);
    EXPECT_NEAR(n[1], 128, 1);
    EXPECT_EQ(n[2], 255);
}

// Per format and level: PSNR of ours and of libsquish's cluster fit alone
// against the same level. Printed for the record.
TEST(TextureEncoder, EveryCompressedLevelIsAtLeastAsCloseAsTheReferenceEncoders) {
    for (const test::NamedPicture& np : test::testPictures(128)) {
        for (Format f : kCompressed) {
            const Picture& p = np.picture;
            const LevelPlan plan = planLevels(f, false, p, fullChain(p.width, p.height));
            const std::vector<Picture> levels = makeLevels(p, plan);
            // The "a" marks lines where the plan chose coverage alpha, so BC1 with and without
            // cut-outs can be told apart in the output.
            std::string line = np.name + " " + dds::formatName(f) + (plan.alpha == Alpha::Coverage ? "a" : "") + ":";
            for (size_t i = 0; i < levels.size(); ++i) {
                const std::vector<uint8_t> ours = encodeLevel(levels[i], plan);
                ASSERT_EQ(ours.size(), levelBytes(f, levels[i].width, levels[i].height));
                // encodeLevel gives bare level data, so it gets a header for a texture with this
                // one level. The decoder can then read it, always as level 0, whatever level of
                // the chain it came from.
                std::vector<uint8_t> dds = writers::ddsHeader({f, levels[i].width, levels[i].height});
                dds.insert(dds.end(), ours.begin(), ours.end());
                // Only channels the format stores are measured; the others would add the same
                // error to both encoders and blur the difference.
                const std::vector<int> channels = test::measuredChannels(f);
                const double mine = test::psnr(test::decodedLevel(dds, 0), levels[i], channels);
                const double reference =
                    test::psnr(test::referenceEncoded(levels[i], f, plan.alpha == Alpha::Coverage), levels[i], channels);
                // The small margin lets equal results pass despite floating-point rounding.
                EXPECT_GE(mine, reference - 1e-9) << np.name << " " << dds::formatName(f) << " level " << i;
                // Smooth alpha is also judged alone, so that closer colours cannot make up for
                // worse alpha.
                if (plan.alpha == Alpha::Straight) {
                    const double alphaMine = test::psnr(test::decodedLevel(dds, 0), levels[i], {3});
                    const double alphaReference =
                        test::psnr(test::referenceEncoded(levels[i], f, false), levels[i], {3});
                    EXPECT_GE(alphaMine, alphaReference - 1e-9) << np.name << " alpha level " << i;
                }
                // Only the figures of the first four levels are printed; the comparisons above
                // cover the whole chain.
                if (i < 4) {
                    char figures[48];
                    std::snprintf(figures, sizeof figures, " %.2f/%.2f", mine, reference);
                    line += figures;
                }
            }
            std::printf("%s\n", line.c_str());
        }
    }
}

TEST(TextureEncoder, UncompressedLevelsHoldTheNearestValuesTheFormatHas) {
    const Picture p = test::gradientPicture(37, 21);
    for (Format f : kEveryFormat) {
        if (dds::isCompressed(f)) continue;
        const LevelPlan plan = planLevels(f, false, p, 1);
        // All four bytes of a pixel are compared below, including channels the format does not
        // store, so makeLevels has to return the level as decoding will give it.
        const Picture level = makeLevels(p, plan)[0];
        std::vector<uint8_t> dds = writers::ddsHeader({f, p.width, p.height});
        const std::vector<uint8_t> bytes = encodeLevel(level, plan);
        dds.insert(dds.end(), bytes.begin(), bytes.end());
        const Picture back = test::decodedLevel(dds, 0);
        // 8-bit channels come back exactly; 4-, 5- and 6-bit ones within half a step.
        const int step = f == Format::A4R4G4B4 ? 17 : f == Format::R5G6B5 || f == Format::A1R5G5B5 ? 8 : 0;
        for (size_t i = 0; i < back.rgba.size(); ++i) {
            // A 4-bit channel has steps of 255 / 15 = 17, so 17 / 2 + 1 = 9 is allowed; 5-bit
            // steps are about 8, which gives 5. The 6-bit green shares that limit. One-bit alpha
            // must match exactly, as the level already holds only 0 or 255.
            const int tolerance = (i % 4 == 3 && f == Format::A1R5G5B5) ? 0 : step / 2 + (step ? 1 : 0);
            ASSERT_NEAR(back.rgba[i], level.rgba[i], tolerance) << dds::formatName(f) << " byte " << i;
        }
    }
}

TEST(TextureEncoder, IntoATextureKeepsItsSizeHeaderAndOtherBytes) {
    const Picture before = test::gradientPicture(24, 20);
    const Picture after = test::cutOutPicture(24, 20);
    for (Format f : kEveryFormat) {
        std::vector<uint8_t> original = textureLike(before, f);
        original.insert(original.end(), {0xDE, 0xAD, 0xBE, 0xEF});  // bytes after the levels
        const Encoded e = encodeIntoTexture(original.data(), original.size(), after, false);
        ASSERT_EQ(e.status, Encoded::Status::Done) << dds::formatName(f);
        ASSERT_EQ(e.bytes.size(), original.size());
        // The levels lie one after another, so everything before the first and after the last must
        // be unchanged. The layout comes from the result's own info.
        const size_t start = e.info.levels[0].offset;
        const size_t end = e.info.levels.back().offset + e.info.levels.back().size;
        EXPECT_TRUE(std::equal(original.begin(), original.begin() + static_cast<ptrdiff_t>(start), e.bytes.begin()));
        EXPECT_TRUE(std::equal(original.begin() + static_cast<ptrdiff_t>(end), original.end(),
                               e.bytes.begin() + static_cast<ptrdiff_t>(end)));
        // 24x20 goes down through 12x10, 6x5 and 3x2 to 1x1.
        EXPECT_EQ(e.info.levels.size(), 5u);
        // Every level is new: the top is the new picture.
        const LevelPlan plan = planLevels(f, false, after, 5);
        const std::vector<Picture> levels = makeLevels(after, plan);
        // The expected levels are rebuilt with the same plan settings as the encoder was given.
        // Above 20 dB means a root mean square error under 255 / 10 = 25.5, loose enough for the
        // coarsest formats and smallest levels.
        for (size_t i = 0; i < levels.size(); ++i)
            EXPECT_GT(test::psnr(test::decodedLevel(e.bytes, i), levels[i], test::measuredChannels(f)), 20)
                << dds::formatName(f) << " level " << i;
    }
}

TEST(TextureEncoder, AsATextureOfOtherDimensionsTheHeaderFollows) {
    const Picture picture = test::gradientPicture(40, 24);
    struct Case {
        Format format;
        uint32_t mips;
        uint32_t dxgi;
        size_t levels;
    };
    // A mips of 0 stands for a full chain and 1 for a single level. The 64x64 original has seven
    // levels in a full chain, but 40x24 has six (40, 20, 10, 5, 2, 1), so the level count cannot
    // simply be copied from the old header.
    for (const Case& c : {Case{Format::BC3, 0, 0, 6}, Case{Format::BC1, 1, 0, 1}, Case{Format::A8R8G8B8, 0, 0, 6},
                          Case{Format::BC5, 0, 83, 6}}) {
        writers::DdsHeaderOptions o{c.format, 64, 64, c.mips == 0 ? 7u : 1u};
        o.dxgiFormat = c.dxgi;
        std::vector<writers::Bytes> levels;
        // The shift gives valid sides because mipCount is at most 7: 64 >> 6 is 1, and one more
        // level would have no pixels.
        for (uint32_t i = 0; i < o.mipCount; ++i) levels.push_back(writers::encodeLevel(c.format, asImage(test::gradientPicture(64 >> i, 64 >> i))));
        const std::vector<uint8_t> original = writers::writeDds(o, levels);
        const Encoded e = encodeAsTexture(original.data(), original.size(), picture, false);
        ASSERT_EQ(e.status, Encoded::Status::Done);
        dds::DdsInfo info;
        ASSERT_TRUE(dds::parseDds(e.bytes.data(), e.bytes.size(), info));
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.width, 40u);
        EXPECT_EQ(info.height, 24u);
        EXPECT_EQ(info.levels.size(), c.levels);
        const auto& last = info.levels.back();
        // The last level ends exactly where the file does, so nothing of the larger original is
        // left behind it.
        EXPECT_EQ(last.offset + last.size, e.bytes.size());
        // The linear size of a compressed top level, the pitch of an uncompressed one.
        uint32_t pitchOrLinearSize;
        // This field is at byte 20, after the magic and the header's size, flags, height and width
        // of four bytes each.
        std::memcpy(&pitchOrLinearSize, e.bytes.data() + 20, 4);
        // A 40x24 BC3 level is 10 x 6 blocks of 16 bytes, 960 in all. The 4 is the bytes per pixel
        // of A8R8G8B8, the one uncompressed case in the table; another format would need its own
        // figure.
        EXPECT_EQ(pitchOrLinearSize, dds::isCompressed(c.format) ? info.levels[0].size : 40 * 4);
        // The picture is first cut down to what the format keeps, so that a channel BC5 drops does
        // not count as an error.
        const Picture kept = keptChannels(picture, planLevels(c.format, false, picture, 1));
        EXPECT_GT(test::psnr(test::decodedLevel(e.bytes, 0), kept, test::measuredChannels(c.format)), 28)
            << dds::formatName(c.format);
    }
}

TEST(TextureEncoder, CubeMapsVolumesOtherSizesAndUnreadableTexturesAreRefused) {
    const Picture p = test::gradientPicture(8, 8);
    const std::vector<uint8_t> cube = writers::writeDdsCube(Format::BC1, std::vector<writers::RgbaImage>(6, asImage(p)));
    EXPECT_EQ(encodeIntoTexture(cube.data(), cube.size(), p, false).status, Encoded::Status::CubeMap);
    EXPECT_EQ(encodeAsTexture(cube.data(), cube.size(), p, false).status, Encoded::Status::CubeMap);
    std::vector<uint8_t> volume = textureLike(p, Format::A8R8G8B8, 1);
    // The second capabilities field starts at byte 112 and is little-endian, so its flag 0x200000
    // is bit 0x20 of the third byte.
    volume[112 + 2] |= 0x20;  // DDSCAPS2_VOLUME
    EXPECT_EQ(encodeIntoTexture(volume.data(), volume.size(), p, false).status, Encoded::Status::Volume);
    const std::vector<uint8_t> flat = textureLike(p, Format::BC1);
    // Only the width differs, so one unequal side is enough to refuse. The info is filled in even
    // then and describes the texture, 8 wide, not the picture.
    const Encoded other = encodeIntoTexture(flat.data(), flat.size(), test::gradientPicture(16, 8), false);
    EXPECT_EQ(other.status, Encoded::Status::OtherSize);
    EXPECT_EQ(other.info.width, 8u);
    // 200 bytes are more than the 128 of magic and header together, so the reason given is the
    // magic and not a short file.
    const std::vector<uint8_t> junk(200, 'x');
    const Encoded unreadable = encodeIntoTexture(junk.data(), junk.size(), p, false);
    EXPECT_EQ(unreadable.status, Encoded::Status::Unreadable);
    EXPECT_EQ(unreadable.why, "no \"DDS \" magic");
}

// Neither 130 nor 70 is a multiple of 4, so blocks that reach past the right and bottom edges are
// part of the comparison too.
TEST(TextureEncoder, TheSameBytesOnAnyNumberOfThreads) {
    const Picture p = test::gradientPicture(130, 70);
    for (Format f : {Format::BC3, Format::BC5, Format::A1R5G5B5}) {
        const std::vector<uint8_t> original = textureLike(p, f);
        int64_t lastDone = 0, lastTotal = 0;
        const Encoded one = encodeIntoTexture(original.data(), original.size(), p, false, runInOrder,
                                              [&](int64_t done, int64_t total) { lastDone = done, lastTotal = total; });
        EXPECT_EQ(lastDone, lastTotal);
        // Without this check the one above would also pass if progress was never reported, as both
        // counters start at 0.
        EXPECT_GT(lastTotal, 0);
        const Encoded two = encodeIntoTexture(original.data(), original.size(), p, false, tasksOnThreads(2));
        EXPECT_EQ(one.bytes, two.bytes) << dds::formatName(f);
    }
}

}  // namespace
}  // namespace tavox
