// Encoding a 2048 x 2048 picture into a DXT5 texture with its full chain of
// levels (what Inject of a PNG does between reading the picture and writing
// the file), in one run:
//   - EncodeTexture/jobs:2 against EncodeTexture/jobs:1: the speed-up of
//     spreading the work over two cores (levels and blocks alike);
//   - EncodeBlocks/jobs:1 against ReferenceEncoder: our block encoding and
//     libsquish's cluster fit alone on the same levels, one thread each.
// The ratios are printed after the table.

#include <benchmark/benchmark.h>
#include <squish.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <string>

#include "commands/texture_import.h"
#include "formats/block_encoder.h"
#include "formats/texture_encoder.h"
#include "formats/texture_levels.h"

namespace {

using namespace tavox;
using dds::Format;

// The picture's side: 2048, or TAVOX_TEXTURE_SIDE for a quicker look.
const uint32_t kSide = [] {
    const char* v = std::getenv("TAVOX_TEXTURE_SIDE");
    return v && std::atoi(v) > 0 ? static_cast<uint32_t>(std::atoi(v)) : 2048u;
}();

// Smooth shading, fine detail and noise, with an alpha of soft shapes.
const Picture& picture() {
    static const Picture p = [] {
        Picture out(kSide, kSide);
        uint32_t seed = 12345;
        for (uint32_t y = 0; y < kSide; ++y)
            for (uint32_t x = 0; x < kSide; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const double u = x / static_cast<double>(kSide), v = y / static_cast<double>(kSide);
                const double wave = std::sin(40 * u + 13 * std::sin(9 * v)) * std::cos(31 * v);
                uint8_t* px = out.at(x, y);
                px[0] = static_cast<uint8_t>(std::clamp(128 + 100 * wave + (seed >> 28), 0.0, 255.0));
                px[1] = static_cast<uint8_t>(255 * u * (1 - v) + (seed >> 29));
                px[2] = static_cast<uint8_t>(std::clamp(200 * v + 40 * wave, 0.0, 255.0));
                px[3] = static_cast<uint8_t>(std::clamp(128 + 127 * std::sin(7 * u) * std::sin(5 * v), 0.0, 255.0));
            }
        return out;
    }();
    return p;
}

const texture::LevelPlan& plan() {
    static const texture::LevelPlan p = texture::planLevels(Format::BC3, false, picture(), texture::fullChain(kSide, kSide));
    return p;
}

const std::vector<Picture>& levels() {
    static const std::vector<Picture> l = texture::makeLevels(picture(), plan(), tasksOnThreads(0));
    return l;
}

void EncodeTexture(benchmark::State& state) {
    const RunTasks run = tasksOnThreads(static_cast<unsigned>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(texture::encodeLevels(picture(), Format::BC3, plan().levels, false, run));
}
BENCHMARK(EncodeTexture)->ArgName("jobs")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void EncodeBlocks(benchmark::State& state) {
    const RunTasks run = tasksOnThreads(static_cast<unsigned>(state.range(0)));
    for (auto _ : state)
        for (const Picture& level : levels()) benchmark::DoNotOptimize(texture::encodeLevel(level, plan(), run));
}
BENCHMARK(EncodeBlocks)->ArgName("jobs")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// libsquish's cluster fit block by block on one thread (its CompressImage
// would spread the rows over OpenMP's threads).
void ReferenceEncoder(benchmark::State& state) {
    float uniform[3] = {1, 1, 1};
    for (auto _ : state)
        for (const Picture& level : levels()) {
            const uint32_t columns = (level.width + 3) / 4, rows = (level.height + 3) / 4;
            std::vector<uint8_t> blocks(size_t{columns} * rows * 16);
            for (uint32_t by = 0; by < rows; ++by)
                for (uint32_t bx = 0; bx < columns; ++bx) {
                    uint8_t px[16 * 4] = {};
                    int mask = 0;
                    for (uint32_t i = 0; i < 16; ++i) {
                        const uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                        if (x >= level.width || y >= level.height) continue;
                        std::copy_n(level.at(x, y), 4, px + i * 4);
                        mask |= 1 << i;
                    }
                    squish::CompressMasked(px, mask, blocks.data() + (size_t{by} * columns + bx) * 16,
                                           squish::kDxt5 | squish::kColourClusterFit, uniform);
                }
            benchmark::DoNotOptimize(blocks);
        }
}
BENCHMARK(ReferenceEncoder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Keeps every run's wall time per iteration, by name.
class Recorder : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) seconds[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    (void)picture(), (void)levels();
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    const auto ratio = [&](const std::string& a, const std::string& b) {
        const auto x = recorder.seconds.find(a), y = recorder.seconds.find(b);
        return x != recorder.seconds.end() && y != recorder.seconds.end() && y->second > 0 ? x->second / y->second : 0.0;
    };
    std::printf("2 jobs against 1: %.2fx faster\n",
                ratio("EncodeTexture/jobs:1/iterations:2/real_time", "EncodeTexture/jobs:2/iterations:2/real_time"));
    std::printf("our block encoding against libsquish's cluster fit alone: %.2fx the time\n",
                ratio("EncodeBlocks/jobs:1/iterations:2/real_time", "ReferenceEncoder/iterations:2/real_time"));
    benchmark::Shutdown();
    return 0;
}
