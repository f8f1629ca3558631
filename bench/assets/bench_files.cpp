/*
 * Generates the benchmarks' input files in a shared temporary directory and returns their paths.
 * The parameters of a file are part of its name, and a file already there is returned as it is, so
 * only the first run pays for the generating. After a change to what a generator writes, the old
 * files must be deleted or renamed, or they will go on being used. Random content comes from fixed
 * seeds, so a rebuilt file has the same bytes.
 */
#include "bench_files.h"

#include <filesystem>
#include <random>
#include <stdexcept>

#include "writers/containers.h"

namespace tavox::bench {

using writers::Bytes;

std::string benchDir() {
    auto dir = std::filesystem::temp_directory_path() / "tavox-bench";
    std::filesystem::create_directories(dir);
    return dir.string();
}

namespace {

// `bytes` is a lower bound: the side is the smallest power of two whose 4-byte pixels plus 128
// reach it. Asking for 1 << 20 gives side 512, since 256 yields only 262272, and so 1048704 bytes.
Bytes texture(size_t bytes, uint32_t seed) {
    // Compressible but not trivial: smooth gradients with a little noise.
    uint32_t side = 1;
    while (static_cast<size_t>(side) * side * 4 + 128 < bytes) side *= 2;
    std::vector<uint32_t> px(static_cast<size_t>(side) * side);
    std::minstd_rand rng(seed);
    // Red follows x shifted by the seed, green follows y, and the low four bits of blue are noise.
    // At x = 10, y = 3 with seed 1 the pixel is 0xFF0B030n, n being the noise.
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            px[static_cast<size_t>(y) * side + x] = 0xFF000000u | ((x + seed) & 0xFF) << 16 | (y & 0xFF) << 8 | (rng() & 0x0F);
    return writers::writeDdsArgb(side, side, px);
}

}  // namespace

std::string containerFile(EndianMode mode, int64_t bytes, int entries) {
    std::string path = benchDir() + "/container-" + (mode == EndianMode::Big ? "big" : "little") + "-" +
                       std::to_string(bytes) + "-" + std::to_string(entries) + ".emb";
    if (std::filesystem::exists(path)) return path;
    const size_t each = static_cast<size_t>(bytes / entries);
    std::vector<writers::EmbEntry> list;
    Bytes tex = texture(each / 2, 1);
    for (int i = 0; i < entries; ++i) {
        Bytes data;
        if (i % 64 == 0) {
            Bytes small = texture(each / 8, 2);
            data = writers::writeEmb(mode, {{small, "n0.dds"}, {small, "n1.dds"}, {small, "n2.dds"}, {small, "n3.dds"}});
        } else {
            data = tex;
            // Cuts or pads the texture to exactly `each` bytes, so the entry's length does not
            // depend on which power of two texture() chose.
            data.resize(each, 0x5A);
        }
        list.push_back({std::move(data), "entry" + std::to_string(i) + ".dds"});
    }
    if (!writers::writeFile(path, writers::writeEmb(mode, list))) throw std::runtime_error("cannot write " + path);
    return path;
}

std::string texturesFile(EndianMode mode, int64_t bytes, int entries) {
    std::string path = benchDir() + "/textures-" + (mode == EndianMode::Big ? "big" : "little") + "-" +
                       std::to_string(bytes) + "-" + std::to_string(entries) + ".emb";
    if (std::filesystem::exists(path)) return path;
    // The largest square texture of 4-byte pixels that fits in `room`.
    const auto fitting = [](size_t room, uint32_t seed) {
        uint32_t side = 1;
        while (static_cast<size_t>(2 * side) * (2 * side) * 4 + 128 <= room) side *= 2;
        // Passing the exact size makes texture() stop at this same side, so the entry is neither
        // cut nor padded.
        return texture(static_cast<size_t>(side) * side * 4 + 128, seed);
    };
    const size_t each = static_cast<size_t>(bytes / entries);
    std::vector<writers::EmbEntry> list;
    const Bytes tex = fitting(each, 1);
    // Four of these take at most `each` - 256 bytes, which leaves room for the nested container's
    // own records. `each` must be at least 256, or the unsigned subtraction wraps.
    const Bytes small = fitting(each / 4 - 64, 2);
    for (int i = 0; i < entries; ++i) {
        Bytes data = i % 64 == 0 ? writers::writeEmb(mode, {{small, "n0.dds"}, {small, "n1.dds"}, {small, "n2.dds"}, {small, "n3.dds"}})
                                 : tex;
        list.push_back({std::move(data), "entry" + std::to_string(i) + ".dds"});
    }
    if (!writers::writeFile(path, writers::writeEmb(mode, list))) throw std::runtime_error("cannot write " + path);
    return path;
}

std::string emzFile(int64_t bytes) {
    std::string path = benchDir() + "/packed-" + std::to_string(bytes) + ".emz";
    if (std::filesystem::exists(path)) return path;
    std::vector<writers::EmbEntry> list;
    int64_t total = 0;
    // Only texture bytes count towards the total, so the container comes out somewhat larger: 64
    // MiB takes 64 textures, 67117056 bytes, before its own records.
    for (uint32_t i = 0; total < bytes; ++i) {
        Bytes tex = texture(1 << 20, i);
        total += static_cast<int64_t>(tex.size());
        list.push_back({std::move(tex), "t" + std::to_string(i) + ".dds"});
    }
    if (!writers::writeFile(path, writers::writeEmz(writers::writeEmb(EndianMode::Little, list))))
        throw std::runtime_error("cannot write " + path);
    return path;
}

std::string plainFile(int64_t bytes) {
    std::string path = benchDir() + "/plain-" + std::to_string(bytes) + ".bin";
    // The size is compared as well, so a file left incomplete is written again.
    if (std::filesystem::exists(path) && static_cast<int64_t>(std::filesystem::file_size(path)) == bytes) return path;
    Bytes chunk(1 << 20);
    std::minstd_rand rng(7);
    for (auto& b : chunk) b = static_cast<uint8_t>(rng());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    // One random 1 MiB chunk is repeated and the last write clipped: 2.5 MiB goes out as 1, 1 and
    // 0.5. `left` then falls below zero, so it must stay signed.
    for (int64_t left = bytes; left > 0; left -= static_cast<int64_t>(chunk.size()))
        std::fwrite(chunk.data(), 1, static_cast<size_t>(std::min<int64_t>(left, chunk.size())), f);
    std::fclose(f);
    return path;
}

}  // namespace tavox::bench
