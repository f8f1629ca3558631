// Decoding a 1024 x 1024 texture in each family of formats, and writing the
// decoded picture as PNG (what Extract to ".png" does after decoding).

#include <benchmark/benchmark.h>

#include <map>

#include "formats/dds_image.h"
#include "formats/png_writer.h"
#include "writers/dds_writers.h"

namespace {

using tavox::dds::Format;

// Encodes a format's texture on first request and keeps it. References into a std::map survive
// later inserts, so callers may hold on to the result.
const tavox::writers::Bytes& texture(Format f) {
    static std::map<Format, tavox::writers::Bytes> cache;
    auto it = cache.find(f);
    if (it == cache.end()) {
        auto image = tavox::writers::makeImage(1024, 1024, [](uint32_t x, uint32_t y) {
            // x ^ y reaches 1023, and the shift by 24 keeps its low 8 bits. x fills bits 14 to 23
            // and y bits 4 to 13, where x * y >> 8, at most 4088, overlaps it.
            return (x ^ y) << 24 | x << 14 | y << 4 | (x * y >> 8);
        });
        it = cache.emplace(f, tavox::writers::writeDdsImage(f, image)).first;
    }
    return it->second;
}

void decode(benchmark::State& state, Format f) {
    const auto& bytes = texture(f);
    tavox::dds::DdsInfo info;
    tavox::dds::parseDds(bytes.data(), bytes.size(), info);
    // Declared outside the loop so that all iterations share one buffer.
    std::vector<uint8_t> rgba;
    for (auto _ : state) {
        tavox::dds::decodeLevel(bytes.data(), bytes.size(), info, 0, rgba);
        benchmark::DoNotOptimize(rgba.data());
    }
    // Items are pixels, 1,048,576 an iteration, so the formats' rates compare directly.
    state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}

void png(benchmark::State& state) {
    const auto& bytes = texture(Format::BC1);
    tavox::dds::DdsInfo info;
    tavox::dds::parseDds(bytes.data(), bytes.size(), info);
    std::vector<uint8_t> rgba;
    tavox::dds::decodeLevel(bytes.data(), bytes.size(), info, 0, rgba);
    // Parsing and decoding are done above, so the loop times encodePng alone.
    for (auto _ : state) benchmark::DoNotOptimize(tavox::encodePng(1024, 1024, rgba.data(), rgba.size()));
    state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}

BENCHMARK_CAPTURE(decode, A8R8G8B8, Format::A8R8G8B8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, R5G6B5, Format::R5G6B5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, BC1, Format::BC1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, BC3, Format::BC3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, BC5, Format::BC5)->Unit(benchmark::kMillisecond);
BENCHMARK(png)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
