// Inflation of "#EMZ" streams, ours beside zlib's own raw inflation of the
// same stream, in the same run: Inflate/Ours/* vs Inflate/Zlib/* on each
// kind of content (MB/s of inflated bytes; the ratio of the two is the
// speed-up), and ISA-L's own raw inflation, the ceiling of ours. All stream through the same buffer sizes and throw the
// output away, so the figures are the inflaters' alone; Inflate/InPlace
// adds the disk (the file inflated where it lies, as opening it does).

#include <benchmark/benchmark.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>

#include "assets/files.h"
#include "assets/inflate.h"
#include "bench_files.h"
#include "support/writer_helpers.h"
#include "writers/containers.h"

namespace tavox::bench {
namespace {

using writers::Bytes;

constexpr size_t kBufferSize = 1 << 20;

// Content of the kinds found in the game's files, about 64 MiB each.
Bytes textures() { return writers::readFile(emzFile(int64_t{64} << 20)); }

Bytes meshes() {
    // Vertex records: positions on smooth surfaces, normals, texture coordinates, indices.
    Bytes plain;
    plain.reserve(64u << 20);
    std::minstd_rand rng(3);
    for (uint32_t i = 0; plain.size() < (64u << 20); ++i) {
        const float t = static_cast<float>(i) * 0.01f;
        const float v[8] = {std::sin(t) * 3, std::cos(t * 0.7f) * 2, t * 0.001f, 0, 1, 0,
                            static_cast<float>(i % 256) / 256, static_cast<float>(i / 256 % 256) / 256};
        const auto* p = reinterpret_cast<const uint8_t*>(v);
        plain.insert(plain.end(), p, p + sizeof v);
        if (i % 3 == 0) {
            const uint16_t index = static_cast<uint16_t>(i / 3 + rng() % 8);
            plain.push_back(static_cast<uint8_t>(index));
            plain.push_back(static_cast<uint8_t>(index >> 8));
        }
    }
    return writers::writeEmz(plain);
}

const Bytes& content(int kind) {
    static const Bytes kinds[2] = {textures(), meshes()};
    return kinds[kind];
}
const char* const kKindNames[2] = {"textures", "meshes"};

class CountingSink : public InflateSink {
public:
    uint64_t bytes = 0;
    bool write(const uint8_t*, size_t n) override {
        bytes += n;
        return true;
    }
    bool restart() override {
        bytes = 0;
        return true;
    }
};

void Ours(benchmark::State& state) {
    const Bytes& emz = content(static_cast<int>(state.range(0)));
    uint64_t produced = 0;
    for (auto _ : state) {
        CountingSink sink;
        if (inflateEmzStream(EmzSource{"", emz.data(), emz.size()}, sink) != InflateOutcome::Done)
            state.SkipWithError("inflation failed");
        produced = sink.bytes;
    }
    state.SetLabel(kKindNames[state.range(0)]);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * produced));
}

// zlib's raw inflation of the same stream from offset 16, through a buffer
// of the same size.
void Zlib(benchmark::State& state) {
    const Bytes& emz = content(static_cast<int>(state.range(0)));
    Bytes out(kBufferSize);
    uint64_t produced = 0;
    for (auto _ : state) {
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = const_cast<Bytef*>(emz.data() + 16);
        z.avail_in = static_cast<uInt>(emz.size() - 16);
        int rc;
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            rc = inflate(&z, Z_NO_FLUSH);
            benchmark::DoNotOptimize(out.data());
        } while (rc == Z_OK);
        if (rc != Z_STREAM_END) state.SkipWithError("zlib failed");
        produced = z.total_out;
        inflateEnd(&z);
    }
    state.SetLabel(kKindNames[state.range(0)]);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * produced));
}

// ISA-L's own raw inflation of the same stream through a buffer of the same
// size: the ceiling of the engine ours uses by default.
void Isal(benchmark::State& state) {
    const Bytes& emz = content(static_cast<int>(state.range(0)));
    Bytes out(kBufferSize);
    uint64_t produced = 0;
    for (auto _ : state) {
        inflate_state s;
        isal_inflate_init(&s);
        s.crc_flag = ISAL_DEFLATE;
        s.next_in = const_cast<uint8_t*>(emz.data() + 16);
        s.avail_in = static_cast<uint32_t>(emz.size() - 16);
        produced = 0;
        int rc;
        do {
            s.next_out = out.data();
            s.avail_out = static_cast<uint32_t>(out.size());
            rc = isal_inflate(&s);
            produced += out.size() - s.avail_out;
            benchmark::DoNotOptimize(out.data());
        } while (rc == ISAL_DECOMP_OK && s.block_state != ISAL_BLOCK_FINISH);
        if (s.block_state != ISAL_BLOCK_FINISH) state.SkipWithError("ISA-L failed");
    }
    state.SetLabel(kKindNames[state.range(0)]);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * produced));
}

// Ours with zlib alone (the engine's own fallback), for reference.
void OursWithZlibOnly(benchmark::State& state) {
    const Bytes& emz = content(static_cast<int>(state.range(0)));
    uint64_t produced = 0;
    for (auto _ : state) {
        CountingSink sink;
        if (inflateEmzStream(EmzSource{"", emz.data(), emz.size()}, sink, {}, InflateEngine::Zlib) !=
            InflateOutcome::Done)
            state.SkipWithError("inflation failed");
        produced = sink.bytes;
    }
    state.SetLabel(kKindNames[state.range(0)]);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * produced));
}

// The file inflated where it lies, as opening it does.
void InPlace(benchmark::State& state) {
    const Bytes& emz = content(static_cast<int>(state.range(0)));
    const std::string work = benchDir() + "/inflate-in-place.emb";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(work + ".compressed");
        writers::writeFile(work, emz);
        state.ResumeTiming();
        if (!inflateEmz(work)) state.SkipWithError("inflation failed");
    }
    state.SetLabel(kKindNames[state.range(0)]);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::filesystem::file_size(work)));
    std::filesystem::remove(work + ".compressed");
    std::filesystem::remove(work);
}

BENCHMARK(Ours)->Name("Inflate/Ours")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Zlib)->Name("Inflate/Zlib")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Isal)->Name("Inflate/Isal")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OursWithZlibOnly)->Name("Inflate/OursZlibOnly")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(InPlace)->Name("Inflate/InPlace")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tavox::bench

BENCHMARK_MAIN();
