/*
 * Generates sample archives, shaders, a model and an animated character, with textures computed
 * pixel by pixel instead of loaded. writeDemoFiles runs writeSet twice, once for each byte order;
 * the texture helpers take no byte order, so the DDS data is the same in both sets. Each container
 * is built in memory and then handed to put, whose exception ends the run and leaves the files
 * already written in place.
 */
#include "cli/demo.h"

#include <filesystem>
#include <stdexcept>

#include "cli/demo_character.h"
#include "cli/demo_model.h"
#include "writers/bcm_writer.h"
#include "writers/containers.h"
#include "writers/dds_writers.h"
#include "writers/shader_writer.h"

namespace tavox {

using namespace writers;

namespace {

// A small gradient texture, so that the demo shows something recognisable.
Bytes gradientTexture(uint32_t width, uint32_t height, uint32_t tint) {
    // Width and height must both be at least 2, since the ramps below divide by width - 1 and
    // height - 1.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // The tint masks bits, it does not scale. With 0xFF8040 red passes unchanged while
            // green keeps just its top bit: row 8 of 16 gives 8 * 255 / 15 = 136, masked to 128.
            uint32_t r = (x * 255 / (width - 1)) & ((tint >> 16) & 0xFF);
            uint32_t g = (y * 255 / (height - 1)) & ((tint >> 8) & 0xFF);
            uint32_t b = ((x ^ y) & 0x10 ? 0xFF : 0x40) & (tint & 0xFF);
            pixels[static_cast<size_t>(y) * width + x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    return writeDdsArgb(width, height, pixels);
}

// Textures in the compressed formats and with mip chains: a colour wheel
// with soft alpha edges, so that every format has something to show.
Bytes formatTexture(dds::Format format, uint32_t size, uint32_t mips) {
    RgbaImage image = makeImage(size, size, [size](uint32_t x, uint32_t y) {
        const uint32_t r = x * 255 / (size - 1), g = y * 255 / (size - 1), b = 255 - (r + g) / 2;
        const int dx = static_cast<int>(2 * x) - static_cast<int>(size), dy = static_cast<int>(2 * y) - static_cast<int>(size);
        const int d2 = dx * dx + dy * dy, s2 = static_cast<int>(size * size);
        // The offsets are doubled to stay in integers, so d2 = s2 is the circle of radius size /
        // 2. Inside it alpha falls from 255 to 128, outside it is 0: at size 64 the corner pixel
        // (0, 0) has d2 = 8192 against s2 = 4096.
        const uint32_t a = d2 >= s2 ? 0 : static_cast<uint32_t>(255 - 255 * d2 / s2 / 2);
        return a << 24 | r << 16 | g << 8 | b;
    });
    return writeDdsImage(format, image, mips);
}

Bytes cubeTexture(uint32_t size) {
    const uint32_t tints[6] = {0xFFE04040, 0xFF40E040, 0xFF4040E0, 0xFFE0E040, 0xFF40E0E0, 0xFFE040E0};
    std::vector<RgbaImage> faces;
    // One face per tint, in the order of the table; the squares are 4 pixels wide.
    for (uint32_t tint : tints)
        faces.push_back(makeImage(size, size, [tint](uint32_t x, uint32_t y) { return (x / 4 + y / 4) % 2 ? tint : 0xFF202020u; }));
    return writeDdsCube(dds::Format::BC1, faces, 0);
}

void put(const std::filesystem::path& path, const Bytes& data) {
    if (!writeFile(path.string(), data)) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> writeSet(const std::filesystem::path& dir, EndianMode mode) {
    std::filesystem::create_directories(dir);
    std::vector<std::string> files;

    Bytes stage = writeEmb(mode, {{gradientTexture(64, 64, 0xFFFFFF), "floor.dds"},
                                  {gradientTexture(32, 16, 0xFF8040), "sky.dds"},
                                  {writeDdsSolid(8, 8, 0xFF20A020), "grass.dds"}});
    put(dir / "stage.emb", stage);
    files.push_back((dir / "stage.emb").string());

    Bytes inner = writeEmb(mode, {{gradientTexture(16, 16, 0x40FF40), "leaf.dds"}});
    // The finished inner archive goes in as plain entry data, which gives an archive within an
    // archive. The last entry carries no name, so readers of this file meet that case too.
    Bytes nested = writeEmb(mode, {{inner, "leaves.emb"}, {writeDdsSolid(4, 4, 0xFFFF0000), "red.dds"}, {Bytes{'#', 'B', 'C', 'X', 0, 0, 0, 0}, std::nullopt}});
    put(dir / "nested.emb", nested);
    files.push_back((dir / "nested.emb").string());

    Bytes textures = writeEmb(mode, {{formatTexture(dds::Format::BC1, 64, 1), "wheel_dxt1.dds"},
                                     {formatTexture(dds::Format::BC3, 64, 1), "wheel_dxt5.dds"},
                                     {formatTexture(dds::Format::BC1, 128, 0), "wheel_mips.dds"},
                                     {formatTexture(dds::Format::A4R4G4B4, 32, 0), "wheel_argb4444.dds"},
                                     {cubeTexture(32), "checker_cube.dds"}});
    put(dir / "textures.emb", textures);
    files.push_back((dir / "textures.emb").string());

    put(dir / "moves.bcm", writeBcm(mode, sampleBcm()));
    files.push_back((dir / "moves.bcm").string());

    PixelShaderOptions tint;
    tint.comment = "tint";
    tint.colour[0] = 0.25f;
    Bytes shaders = writeEmb(mode, {{writePixelShader(), "textured.pso"}, {writePixelShader(tint), "tinted.pso"}});
    put(dir / "shaders.emb", shaders);
    files.push_back((dir / "shaders.emb").string());


    // Opening an EMZ inflates it in place and keeps the compressed form
    // beside it; a fresh demo starts without that leftover.
    std::filesystem::remove(dir / "packed.emb.emz.compressed");
    // Packs the same bytes as stage.emb, so the two files can be compared once this one is
    // inflated.
    put(dir / "packed.emb.emz", writeEmz(stage));
    files.push_back((dir / "packed.emb.emz").string());

    // Both calls append to files, so their order here is part of the order returned.
    writeDemoModel(dir, mode, files);
    writeDemoCharacter(dir, mode, files);
    return files;
}

}  // namespace

std::vector<std::string> writeDemoFiles(const std::string& dir) {
    std::filesystem::path root = std::filesystem::u8path(dir);
    std::vector<std::string> files = writeSet(root, EndianMode::Little);
    // The big-endian paths are dropped; a caller that needs them has to build them from the
    // console folder.
    writeSet(root / "console", EndianMode::Big);
    return files;
}

}  // namespace tavox
