// Inject of a PNG picture into a texture block, through the same requests
// the menus and the command line make: every format in both byte orders
// (size, header and other blocks kept, every level new and at least as
// close as libsquish's cluster fit), exports injected back channel for
// channel, normal-map files, refusals that leave the file as it was, the
// texture of other dimensions, progress, and the command line.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli/cli.h"
#include "commands/requests.h"
#include "commands/texture_import.h"
#include "commands/verify.h"
#include "formats/png_writer.h"
#include "formats/texture_encoder.h"
#include "formats/texture_levels.h"
#include "support/test_pictures.h"
#include "support/test_support.h"
#include "writers/containers.h"
#include "writers/dds_writers.h"

namespace tavox {
namespace {

using dds::Format;
using writers::Bytes;

constexpr Format kEveryFormat[] = {Format::BC1,      Format::BC2,      Format::BC3,      Format::BC4,
                                   Format::BC5,      Format::A8R8G8B8, Format::X8R8G8B8, Format::A8B8G8R8,
                                   Format::R5G6B5,   Format::A1R5G5B5, Format::A4R4G4B4, Format::L8,
                                   Format::A8L8,     Format::A8};

Bytes readAll(const std::string& path) {
    // An istreambuf_iterator gives the raw bytes, whitespace included. A file that does not open
    // gives an empty vector, which then fails the comparison.
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

writers::RgbaImage asImage(const Picture& p) {
    writers::RgbaImage image(p.width, p.height);
    image.pixels = p.rgba;
    return image;
}

std::string writePng(const test::TempDir& dir, const std::string& name, const Picture& p) {
    return dir.write(name, encodePng(p.width, p.height, p.rgba.data(), p.rgba.size()));
}

// A photograph (or, without it, a picture by code), cut to an odd size
// that is no multiple of 4.
Picture testPicture() {
    // The photograph may be absent on the machine that runs the tests. Both ways give 61x45, so
    // the sizes and level counts expected below hold with either.
    if (std::optional<Picture> photo = test::loadPng(test::debianPicture("photo"))) return test::crop(*photo, 20, 10, 61, 45);
    return test::gradientPicture(61, 45);
}

// A session with one container open: a texture between two others.
struct Fixture {
    test::TempDir dir;
    test::ScriptedInterface ui;
    Session session{ui};
    std::string path;
    Bytes before;

    // The texture stands between two others so that a test can see whether bytes on either side
    // change. The file name matters too: a name such as hero.nml.emb makes the importer treat the
    // picture as a normal map.
    Fixture(EndianMode mode, const Bytes& texture, const std::string& fileName = "stage.emb") {
        session.setEndianMode(mode);
        before = writers::writeEmb(mode, {{writers::writeDdsSolid(4, 4, 0xFF102030), std::string("first.dds")},
                                          {texture, std::string("target.dds")},
                                          {writers::writeDdsSolid(8, 4, 0xFF405060), std::string("last.dds")}});
        path = dir.write(fileName, before);
        EXPECT_TRUE(session.loadFile(path));
    }
    // The first file, its container, then the second entry. Looked up anew on each call, because a
    // successful inject lists the file again.
    AssetBlock block() { return *session.tree().blockForItem(session.tree().topLevelItems()[0]->children()[0]->children()[1].get()); }
    Bytes blockBytes() {
        const AssetBlock b = block();
        // Read from the disk, so a test sees what was written and not what the session holds.
        const Bytes now = readAll(path);
        return Bytes(now.begin() + b.offset, now.begin() + b.offset + b.size);
    }
    CommandResult inject(const std::string& png) { return runRequest(session, {Command::Inject, block(), png, nullptr}); }
    CommandResult extract(const std::string& out) { return runRequest(session, {Command::Extract, block(), out, nullptr}); }
};

TEST(TextureImport, APictureRewritesEveryLevelOfTheTextureAndNothingElse) {
    const Picture picture = testPicture();
    for (EndianMode mode : test::kBothModes)
        for (Format f : kEveryFormat) {
            const std::string what = test::modeName(mode) + " " + dds::formatName(f);
            // The texture starts with a picture of the same 61x45, so the inject needs no resize
            // and the size of the file must not change.
            const Bytes original = writers::writeDdsImage(f, asImage(test::gradientPicture(61, 45)), 0);
            Fixture fx(mode, original);
            const AssetBlock block = fx.block();
            const CommandResult r = fx.inject(writePng(fx.dir, "new.png", picture));
            ASSERT_TRUE(r.ok) << what << ": " << (r.message ? r.message->text : "");
            EXPECT_EQ(r.written, std::vector<std::string>{fx.path});
            const Bytes after = readAll(fx.path);
            ASSERT_EQ(after.size(), fx.before.size()) << what;
            // A DDS file has 128 bytes before its pixels, 4 of magic and 124 of header. The bytes
            // up to there, the first entry and the texture's own header included, must stay as
            // they were.
            EXPECT_TRUE(std::equal(after.begin(), after.begin() + block.offset + 128, fx.before.begin())) << what;
            EXPECT_TRUE(std::equal(after.begin() + block.offset + block.size, after.end(),
                                   fx.before.begin() + block.offset + block.size)) << what;
            EXPECT_EQ(readAll(fx.path + ".bak1"), fx.before);
            // The tree lists the file again, the block where it was.
            EXPECT_EQ(fx.block().offset, block.offset);
            // Every level anew, at least as close as libsquish's cluster fit.
            const Bytes dds = fx.blockBytes();
            // The levels are made here without encoding, so each PSNR tells what the encoder lost
            // and not what the filtering did. The false fits stage.emb, which is no normal-map
            // file.
            const texture::LevelPlan plan = texture::planLevels(f, false, picture, texture::fullChain(61, 45));
            const std::vector<Picture> levels = texture::makeLevels(picture, plan);
            // 61x45, 30x22, 15x11, 7x5, 3x2 and 1x1: halved and rounded down until one texel is
            // left.
            ASSERT_EQ(levels.size(), 6u);
            // Uncompressed: what the format's bits can hold (8 bits: exactly).
            const double least = f == Format::A4R4G4B4                               ? 30
                                 : f == Format::R5G6B5 || f == Format::A1R5G5B5 ? 36
                                                                                     : 99;
            for (size_t i = 0; i < levels.size(); ++i) {
                const std::vector<int> channels = test::measuredChannels(f);
                const double ours = test::psnr(test::decodedLevel(dds, i), levels[i], channels);
                // The reference encoder gets the same choice about coverage alpha that our plan
                // made, otherwise the two would be solving different tasks. Uncompressed formats
                // are held to the fixed limit instead.
                const double reference = dds::isCompressed(f) ? test::psnr(test::referenceEncoded(
                                                                    levels[i], f, plan.alpha == texture::Alpha::Coverage),
                                                                levels[i], channels)
                                                              : least;
                EXPECT_GE(ours, reference - 1e-9) << what << " level " << i;
            }
        }
}

// The PSNR of each level of two textures, of the channels the format keeps.
std::vector<double> levelPsnr(const Bytes& a, const Bytes& b, Format f) {
    // A texture that cannot be parsed gives an empty list, so the caller's check for six levels
    // fails. b must have at least as many levels as a.
    dds::DdsInfo info;
    std::vector<double> out;
    if (!dds::parseDds(a.data(), a.size(), info)) return out;
    for (size_t i = 0; i < info.levels.size(); ++i)
        out.push_back(test::psnr(test::decodedLevel(a, i), test::decodedLevel(b, i), test::measuredChannels(f)));
    return out;
}

TEST(TextureImport, AnExportInjectedBackChangesOnlyByTheEncodersLoss) {
    // The original: the picture in each format, its levels made by us; an
    // export of it injected back; and that again.
    const Picture picture = testPicture();
    struct Case {
        Format format;
        const char* file;
        double top, below;  // the least PSNR of the top level and of the others after one round trip
    };
    // An exported PNG holds one picture, so the smaller levels are filtered anew from it. That is
    // why R5G6B5 must give its top level back at 99 but the ones below at just 40: they now come
    // from colours already rounded.
    const Case cases[] = {
        {Format::BC1, "stage.emb", 45, 30},     {Format::BC3, "stage.emb", 45, 30},
        {Format::BC2, "stage.emb", 45, 30},     {Format::BC4, "stage.emb", 45, 38},
        {Format::BC5, "stage.emb", 45, 36},     {Format::BC1, "hero.nml.emb", 45, 29},
        {Format::A8R8G8B8, "stage.emb", 99, 99}, {Format::A8R8G8B8, "hero.nml.emb", 99, 99},
        {Format::R5G6B5, "stage.emb", 99, 40},  {Format::A1R5G5B5, "stage.emb", 99, 40},
        {Format::A4R4G4B4, "stage.emb", 99, 36}, {Format::L8, "stage.emb", 99, 99},
        {Format::A8, "stage.emb", 99, 99},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(dds::formatName(c.format)) + " in " + c.file;
        // BC5 counts as a normal map under a plain file name too, so it gets the picture of bumps
        // as well.
        const bool normals = std::string(c.file).find(".nml.") != std::string::npos || c.format == Format::BC5;
        const Picture source = normals ? test::bumpsPicture(61, 45) : picture;
        const Bytes blank = writers::writeDdsImage(c.format, asImage(source), 0);
        // Encoded with our own encoder first. Starting from the writer's texture, the first round
        // trip would also measure the difference between the two encoders.
        const texture::Encoded made = texture::encodeIntoTexture(blank.data(), blank.size(), source, isNormalMapFile(c.file));
        ASSERT_EQ(made.status, texture::Encoded::Status::Done);
        Fixture fx(EndianMode::Big, made.bytes, c.file);
        // Works on the file as the last call left it, so the second call exports what the first
        // one injected and the order of the two matters.
        const auto roundTrip = [&](const std::string& name) {
            EXPECT_TRUE(fx.extract(fx.dir.file(name)).ok);
            const CommandResult r = fx.inject(fx.dir.file(name));
            EXPECT_TRUE(r.ok) << (r.message ? r.message->text : "");
            return fx.blockBytes();
        };
        const Bytes once = roundTrip("once.png");
        const Bytes twice = roundTrip("twice.png");
        const std::vector<double> first = levelPsnr(once, made.bytes, c.format);
        const std::vector<double> second = levelPsnr(twice, made.bytes, c.format);
        ASSERT_EQ(first.size(), 6u) << what;
        for (size_t i = 0; i < first.size(); ++i) {
            EXPECT_GE(first[i], i == 0 ? c.top : c.below) << what << " level " << i;
            // The second round trip takes it no farther than the first did
            // (a level the first left as it was may change by the loss).
            EXPECT_GE(second[i], std::min(first[i], c.top) - 1.0) << what << " level " << i;
        }
        // The top level comes back the second time as it was (compressed
        // blocks all but a rounding here and there).
        EXPECT_GE(test::psnr(test::decodedLevel(twice, 0), test::decodedLevel(once, 0), {0, 1, 2, 3}),
                  dds::isCompressed(c.format) ? 60.0 : 99.0) << what;
    }
}

TEST(TextureImport, NormalMapFilesAreKnownByTheirName) {
    // The name needs ".nml." in its last path component, in upper or lower case: "nml.emb" lacks
    // the dot in front, and a directory called a.nml.dir does not count.
    for (const char* name : {"/a/hero.nml.emb", "HERO_1.NML.EMB", "x.nml.emz"}) EXPECT_TRUE(isNormalMapFile(name)) << name;
    for (const char* name : {"hero.col.emb", "nml.emb", "/a.nml.dir/hero.emb", "hero.nmlx.emb"})
        EXPECT_FALSE(isNormalMapFile(name)) << name;
    // In a normal-map file the smaller levels are unit vectors; elsewhere
    // the same picture is filtered as colours (shorter vectors).
    const Picture bumps = test::bumpsPicture(32, 32);
    double meanLength[2] = {};
    for (int nml = 0; nml < 2; ++nml) {
        Fixture fx(EndianMode::Little, writers::writeDdsImage(Format::A8R8G8B8, asImage(bumps), 0),
                   nml ? "hero.nml.emb" : "hero.col.emb");
        ASSERT_TRUE(fx.inject(writePng(fx.dir, "bumps.png", bumps)).ok);
        // Level 2 of 32x32 is 8x8. Averaging normals that differ shortens them, so the lengths
        // tell whether they were made unit vectors again.
        const Picture level = test::decodedLevel(fx.blockBytes(), 2);
        for (size_t i = 0; i < level.rgba.size(); i += 4) {
            double sq = 0;
            // Maps a byte to the range -1 to 1: 0 gives -1, 255 gives 1.
            for (int c = 0; c < 3; ++c) sq += std::pow(level.rgba[i + c] / 127.5 - 1, 2);
            // Each texel adds its share, 1/64 for 256 bytes of four channels, so the sum is the
            // mean.
            meanLength[nml] += std::sqrt(sq) / (level.rgba.size() / 4);
        }
    }
    EXPECT_NEAR(meanLength[1], 1.0, 0.005);
    EXPECT_LT(meanLength[0], 0.99);
}

TEST(TextureImport, RefusalsSayWhyAndLeaveTheFileAsItWas) {
    const Picture p = test::gradientPicture(8, 8);
    const Bytes png = encodePng(8, 8, p.rgba.data(), p.rgba.size());
    std::vector<writers::RgbaImage> faces(6, asImage(p));
    Bytes volume = writers::writeDdsImage(Format::A8R8G8B8, asImage(p));
    // The caps2 word is little-endian at byte 112, so the flag 0x200000 is bit 0x20 of its third
    // byte.
    volume[112 + 2] |= 0x20;  // DDSCAPS2_VOLUME
    Bytes notATexture = writers::writeDdsImage(Format::A8R8G8B8, asImage(p));
    notATexture[84] = 'Z';  // an unknown fourCC
    // Flag 0x04 tells the reader to go by the fourCC. Without it the file would still count as
    // uncompressed, and the letter at byte 84 would play no part.
    notATexture[80] |= 0x04;
    struct Case {
        std::string what;
        Bytes texture;
        Bytes picture;
        std::string text;
        // Says whose path heads the message: the picture's when the picture is damaged or does not
        // fit, the container's when the texture is of a kind that takes no picture.
        bool titleIsThePicture;
    };
    // The 20 bytes cut from the PNG are its 12-byte IEND chunk and the last 8 bytes of the chunk
    // before it.
    const Case cases[] = {
        {"a damaged picture", writers::writeDdsImage(Format::BC1, asImage(p)), Bytes(png.begin(), png.end() - 20),
         "Unable to read the picture: the file ends early", true},
        {"no picture at all", writers::writeDdsImage(Format::BC1, asImage(p)), Bytes{'h', 'i'},
         "Unable to read the picture: not a PNG file", true},
        {"another size", writers::writeDdsImage(Format::BC1, asImage(test::gradientPicture(16, 8))), png,
         "The picture is 8x8, the texture 16x8", true},
        {"a cube map", writers::writeDdsCube(Format::BC1, faces), png, kCubeMapRefusal, false},
        {"a volume texture", volume, png, kVolumeRefusal, false},
        {"an unreadable texture", notATexture, png, "Unable to decode texture: unsupported fourCC", false},
    };
    for (const Case& c : cases) {
        Fixture fx(EndianMode::Little, c.texture);
        const std::string picture = fx.dir.write("p.png", c.picture);
        const CommandResult r = fx.inject(picture);
        ASSERT_FALSE(r.ok) << c.what;
        ASSERT_TRUE(r.message) << c.what;
        EXPECT_EQ(r.message->text, c.text) << c.what;
        EXPECT_EQ(r.message->title, c.titleIsThePicture ? picture : fx.path) << c.what;
        EXPECT_EQ(readAll(fx.path), fx.before) << c.what;
        EXPECT_FALSE(std::filesystem::exists(fx.path + ".bak1")) << c.what;
    }
    Fixture fx(EndianMode::Little, writers::writeDdsImage(Format::BC1, asImage(p)));
    const CommandResult missing = fx.inject(fx.dir.file("missing.png"));
    EXPECT_EQ(missing.message->text, "Unable to open");
}

TEST(TextureImport, APictureOfOtherDimensionsMakesATextureOfItsOwn) {
    const Picture picture = testPicture();
    Fixture fx(EndianMode::Big, writers::writeDdsImage(Format::BC3, asImage(test::gradientPicture(32, 32)), 0));
    ImportContext big;
    big.mode = EndianMode::Big;
    const PictureTexture t = textureOfPicture(big, fx.block(), writePng(fx.dir, "big.png", picture));
    ASSERT_TRUE(t.refusal.ok);
    dds::DdsInfo info;
    ASSERT_TRUE(dds::parseDds(t.bytes.data(), t.bytes.size(), info));
    EXPECT_EQ(info.format, Format::BC3);
    EXPECT_EQ(info.width, 61u);
    EXPECT_EQ(info.height, 45u);
    EXPECT_EQ(info.levels.size(), 6u);
    EXPECT_EQ(readAll(fx.path), fx.before);  // nothing written
    // Injected with the containers re-laid out around it: the texture the
    // picture makes, the other entries as they were, a sound file.
    const std::string png = writePng(fx.dir, "big2.png", picture);
    // Without resize the same picture is refused, and offerResize says that it could go in with
    // the containers re-laid out.
    const CommandResult refused = fx.inject(png);
    EXPECT_TRUE(refused.offerResize);
    CommandRequest resized{Command::Inject, fx.block(), png, nullptr};
    resized.resize = true;
    const CommandResult r = runRequest(fx.session, resized);
    ASSERT_TRUE(r.ok) << (r.message ? r.message->text : "");
    EXPECT_EQ(readAll(fx.path + ".bak1"), fx.before);
    EXPECT_TRUE(verifyFile(EndianMode::Big, fx.path).problems.empty());
    // textureOfPicture() and the resizing inject must agree byte for byte, though the picture
    // comes from two files written alike.
    EXPECT_EQ(fx.blockBytes(), t.bytes);
    const auto& entries = fx.session.tree().topLevelItems()[0]->children()[0]->children();
    ASSERT_EQ(entries.size(), 3u);
    const Bytes after = readAll(fx.path);
    // The larger texture can move its neighbours, so their places are read from the new tree and
    // their bytes compared with freshly written textures.
    for (size_t i : {size_t{0}, size_t{2}}) {
        const AssetBlock e = *fx.session.tree().blockForItem(entries[i].get());
        const Bytes want = i == 0 ? writers::writeDdsSolid(4, 4, 0xFF102030) : writers::writeDdsSolid(8, 4, 0xFF405060);
        EXPECT_EQ(Bytes(after.begin() + e.offset, after.begin() + e.offset + e.size), want) << i;
    }
    // Refusals other than the size stay.
    const PictureTexture bad = textureOfPicture(ImportContext{}, fx.block(), fx.dir.write("bad.png", Bytes{1, 2, 3}));
    EXPECT_FALSE(bad.refusal.ok);
    EXPECT_TRUE(bad.bytes.empty());
}

// Records the progress it is shown, and on which thread.
class ProgressInterface : public test::ScriptedInterface {
public:
    std::vector<std::pair<int64_t, int64_t>> calls;
    bool otherThread = false;
    // Taken when the object is built, which happens on the thread that then makes the request.
    const std::thread::id main = std::this_thread::get_id();
    void progress(const std::string&, int64_t done, int64_t total) override {
        // Once set it stays set, so one call from another thread is enough to fail the test.
        otherThread = otherThread || std::this_thread::get_id() != main;
        calls.push_back({done, total});
    }
};

TEST(TextureImport, ProgressIsShownFromTheCallingThreadOnly) {
    test::TempDir dir;
    ProgressInterface ui;
    Session session(ui);
    const Picture picture = test::gradientPicture(256, 256);
    const std::string path = dir.write(
        "t.emb", writers::writeEmb(EndianMode::Little, {{writers::writeDdsImage(Format::BC3, asImage(picture), 0), std::string("t.dds")}}));
    ASSERT_TRUE(session.loadFile(path));
    const AssetBlock block = *session.tree().blockForItem(session.tree().topLevelItems()[0]->children()[0]->children()[0].get());
    ASSERT_TRUE(runRequest(session, {Command::Inject, block, writePng(dir, "p.png", picture), nullptr}).ok);
    EXPECT_FALSE(ui.otherThread);
    ASSERT_GT(ui.calls.size(), 10u);
    double last = 0;
    for (const auto& [done, total] : ui.calls) {
        // Shares are compared, not the done counts, so the total may differ between calls as long
        // as the progress does not go back.
        const double share = static_cast<double>(done) / static_cast<double>(total);
        EXPECT_GE(share, last - 1e-12);
        last = share;
    }
    EXPECT_EQ(ui.calls.back().first, ui.calls.back().second);
}

TEST(TextureImport, TheCommandLineInjectsAPicture) {
    test::TempDir dir;
    const Picture picture = testPicture();
    const std::string path = dir.write(
        "c.emb", writers::writeEmb(EndianMode::Big, {{writers::writeDdsImage(Format::BC1, asImage(picture), 0), std::string("t.dds")}}));
    const std::string png = writePng(dir, "p.png", test::cutOutPicture(61, 45));
    std::ostringstream out, err;
    // Block 2 is the texture: 0 is the file and 1 the container.
    EXPECT_EQ(runCli({"--big", "inject", path, "--block", "2", "--from", png}, out, err), 0) << err.str();
    EXPECT_TRUE(std::filesystem::exists(path + ".bak1"));
    const std::string wrong = writePng(dir, "w.png", test::gradientPicture(30, 45));
    // Streams of their own for each run, so that err2 holds this run's text alone and can be
    // compared whole.
    std::ostringstream out2, err2;
    EXPECT_EQ(runCli({"--big", "inject", path, "--block", "2", "--from", wrong}, out2, err2), 1);
    EXPECT_EQ(err2.str(), "The picture is 30x45, the texture 61x45: " + wrong +
                              "\n--resize makes a texture of the picture's dimensions and re-lays out the containers "
                              "around it\n");
    std::ostringstream out3, err3;
    EXPECT_EQ(runCli({"--big", "inject", path, "--block", "2", "--from", wrong, "--resize"}, out3, err3), 0) << err3.str();
    std::ostringstream out4, err4;
    EXPECT_EQ(runCli({"--big", "verify", path}, out4, err4), 0) << out4.str();
}

}  // namespace
}  // namespace tavox
