// readEmg of the same mesh stored little-endian and big-endian (the largest
// a block can hold: 65535 vertices of each known format), from files in the
// page cache. The big-endian read should stay within 1.3x of the other.

#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_mesh.h"
#include "model/emg.h"
#include "writers/model_writers.h"

namespace {

using namespace tavox;

// The name carries byte order and vertex size, as in "big40.emg", so each combination is written
// once per process and found again if the benchmark function is entered another time.
std::string meshFile(EndianMode mode, uint16_t vertexSize) {
    const std::string path = (bench::scratchDir() / ((mode == EndianMode::Big ? "big" : "little") +
                                                     std::to_string(vertexSize) + ".emg")).string();
    if (!std::filesystem::exists(path)) {
        // 65,535 vertices give 131,070 triangles, which fill exactly six submeshes of 65,535
        // indices.
        const EmgMesh source = bench::bigMesh(65535);
        writers::EmgDesc desc;
        desc.vertexSize = vertexSize;
        for (uint32_t i = 0; i < source.vertexCount; ++i) {
            writers::EmgVertexDesc v;
            // The source is in the 64-byte layout whatever size is being written, so the stride
            // stays 64. The offsets 0, 12 and 24 must match the order in which bigMesh stores
            // position, normal and coordinates.
            std::memcpy(v.position.data(), source.vertices.data() + i * 64, 12);
            std::memcpy(v.normal.data(), source.vertices.data() + i * 64 + 12, 12);
            std::memcpy(v.texCoord.data(), source.vertices.data() + i * 64 + 24, 8);
            v.blendIndices = {1, 2, 3, 4};
            desc.vertices.push_back(v);
        }
        for (const EmgSubmesh& s : source.submeshes) desc.submeshes.push_back({s.name, 0, s.indices, {0, 1, 2}, {}});
        desc.textureSets = {{0, 1}};
        writers::writeFile(path, writers::writeEmg(mode, desc));
    }
    return path;
}

void BM_ReadEmg(benchmark::State& state, EndianMode mode) {
    const auto vertexSize = static_cast<uint16_t>(state.range(0));
    // Done before the loop, so writing the file is not timed.
    const std::string path = meshFile(mode, vertexSize);
    EmgMesh mesh;
    for (auto _ : state) {
        if (!mesh.readEmg(mode, path, 0, false)) return state.SkipWithError("read failed");
        benchmark::DoNotOptimize(mesh.vertices.data());
    }
    // The rate is taken from the file's size, so the three vertex sizes can be compared although
    // their files differ in length.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(std::filesystem::file_size(path)));
}

BENCHMARK_CAPTURE(BM_ReadEmg, Little, EndianMode::Little)->Arg(64)->Arg(40)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadEmg, Big, EndianMode::Big)->Arg(64)->Arg(40)->Arg(32)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
