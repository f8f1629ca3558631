#include "cli/demo.h"

#include <filesystem>
#include <stdexcept>

#include "cli/demo_model.h"
#include "writers/containers.h"

namespace tavox {

using namespace writers;

namespace {

// A small gradient texture, so that the demo shows something recognisable.
Bytes gradientTexture(uint32_t width, uint32_t height, uint32_t tint) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t r = (x * 255 / (width - 1)) & ((tint >> 16) & 0xFF);
            uint32_t g = (y * 255 / (height - 1)) & ((tint >> 8) & 0xFF);
            uint32_t b = ((x ^ y) & 0x10 ? 0xFF : 0x40) & (tint & 0xFF);
            pixels[static_cast<size_t>(y) * width + x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    return writeDdsArgb(width, height, pixels);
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
    Bytes nested = writeEmb(mode, {{inner, "leaves.emb"}, {writeDdsSolid(4, 4, 0xFFFF0000), "red.dds"}, {Bytes{'#', 'B', 'C', 'X', 0, 0, 0, 0}, std::nullopt}});
    put(dir / "nested.emb", nested);
    files.push_back((dir / "nested.emb").string());

    // Opening an EMZ inflates it in place and keeps the compressed form
    // beside it; a fresh demo starts without that leftover.
    std::filesystem::remove(dir / "packed.emb.emz.compressed");
    put(dir / "packed.emb.emz", writeEmz(stage));
    files.push_back((dir / "packed.emb.emz").string());

    writeDemoModel(dir, mode, files);
    return files;
}

}  // namespace

std::vector<std::string> writeDemoFiles(const std::string& dir) {
    std::filesystem::path root = std::filesystem::u8path(dir);
    std::vector<std::string> files = writeSet(root, EndianMode::Little);
    writeSet(root / "console", EndianMode::Big);
    return files;
}

}  // namespace tavox
