/*
 * Builds the benchmarks' game folder once and measures folder sizes. A finished folder is known by
 * a marker beside it, so later calls return its path at once. Otherwise the demo set is written to
 * a temporary folder and copied into one character folder after another, each with its own
 * generated textures, until the size reaches the goal. The size is measured again before each
 * character, so the last one may overshoot it.
 */
#include "batch_folder.h"

#include <filesystem>
#include <vector>

#include "../assets/bench_files.h"
#include "cli/demo.h"
#include "writers/containers.h"

namespace tavox::bench {

namespace fs = std::filesystem;
using writers::Bytes;

namespace {

constexpr int kTextures = 8;
constexpr uint32_t kSide = 256;  // A8R8G8B8: 256 KiB a texture

// Smooth gradients with a little noise, as painted textures are.
Bytes texture(uint32_t seed) {
    std::vector<uint32_t> argb(kSide * kSide);
    uint32_t noise = seed * 2654435761u + 1;
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const uint32_t r = (x + seed * 7) & 255, g = (y + seed * 13) & 255, b = ((x + y) / 2 + (noise >> 29)) & 255;
            argb[y * kSide + x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    return writers::writeDdsArgb(kSide, kSide, argb);
}

// Seeds never overlap between containers: seed 2 gives textures 16 to 23, seed 3 gives 24 to 31.
Bytes textureContainer(uint32_t seed) {
    std::vector<writers::EmbEntry> entries;
    for (int i = 0; i < kTextures; ++i)
        entries.push_back({texture(seed * kTextures + static_cast<uint32_t>(i)), "t" + std::to_string(i) + ".dds"});
    return writers::writeEmb(EndianMode::Little, entries);
}

}  // namespace

std::string batchFolder(int64_t mib) {
    const std::string dir = benchDir() + "/batch-" + std::to_string(mib);
    const std::string done = dir + ".done";
    if (fs::exists(done)) return dir;
    // Without the marker, anything here is from an unfinished run and would count towards the
    // size.
    fs::remove_all(dir);
    const std::string demo = benchDir() + "/batch-demo";
    fs::remove_all(demo);
    writeDemoFiles(demo);
    fs::remove_all(demo + "/console");
    // Inflate nothing in place: the demo's "#EMZ" stays compressed.
    for (int c = 0; folderBytes(dir) < (mib << 20); ++c) {
        char name[32];
        std::snprintf(name, sizeof name, "/char%03d", c);
        const std::string to = dir + name;
        fs::create_directories(to);
        for (const auto& entry : fs::directory_iterator(demo)) fs::copy_file(entry.path(), to / entry.path().filename());
        writers::writeFile(to + "/skins.emb", textureContainer(static_cast<uint32_t>(2 * c)));
        writers::writeFile(to + "/skins_alt.emb.emz", writers::writeEmz(textureContainer(static_cast<uint32_t>(2 * c + 1))));
    }
    fs::remove_all(demo);
    // Written last, since its presence alone makes later calls skip the work.
    writers::writeFile(done, {});
    return dir;
}

int64_t folderBytes(const std::string& dir) {
    int64_t total = 0;
    std::error_code ec;
    // A missing folder counts as 0, so batchFolder's loop can start before the first character
    // creates it.
    if (!fs::exists(dir, ec)) return 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) total += static_cast<int64_t>(e.file_size());
    return total;
}

}  // namespace tavox::bench
