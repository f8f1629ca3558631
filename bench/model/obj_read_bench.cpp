// Reading the positions of a 1,000,000-vertex OBJ (as the export writes it:
// positions, texture coordinates, normals, groups and faces) for injection,
// against tinyobjloader loading the same file, in the same run.

#include <benchmark/benchmark.h>
#include <tiny_obj_loader.h>

#include "assets/output_file.h"
#include "bench_mesh.h"
#include "model/obj_export.h"
#include "model/obj_import.h"

namespace {

using namespace tavox;

// All the benchmarks here read this one file, written on first use.
const std::string& objFile() {
    static const std::string path = [] {
        const std::string p = (bench::scratchDir() / "mesh.obj").string();
        const EmgMesh mesh = bench::bigMesh(1'000'000);
        OutputFile out;
        // The steps run in order and stop at the first failure. There is no benchmark state here
        // to report an error to, so the process aborts rather than time a broken file.
        if (!out.create(p) || !writeObjVertices(out, mesh) || !writeObjFaces(out, mesh) || !out.close()) std::abort();
        return p;
    }();
    return path;
}

void setBytes(benchmark::State& state) {
    // The whole file is counted even when only the positions are kept, so the rates of the three
    // readers compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(std::filesystem::file_size(objFile())));
}

// What the injection does: the "v" lines only.
void BM_ReadObj_Positions(benchmark::State& state) {
    const std::string& path = objFile();
    for (auto _ : state) {
        std::vector<ObjVec3> positions;
        // Reserving the known count keeps the list's growth out of this figure;
        // BM_ReadObj_AllLists leaves it in.
        positions.reserve(1'000'000);
        readObj(path, ObjLists{&positions, nullptr, nullptr});
        // The list is new in each iteration, so the count is that of a single read. A short or
        // failed read ends the benchmark with an error instead of a flattering time.
        if (positions.size() != 1'000'000) return state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(positions.data());
    }
    setBytes(state);
}

// Every list readObj can fill: positions, texture coordinates and normals.
void BM_ReadObj_AllLists(benchmark::State& state) {
    const std::string& path = objFile();
    for (auto _ : state) {
        std::vector<ObjVec3> positions, normals;
        std::vector<ObjVec2> texCoords;
        readObj(path, ObjLists{&positions, &texCoords, &normals});
        if (positions.size() != 1'000'000 || normals.size() != 1'000'000) return state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(positions.data());
    }
    setBytes(state);
}

void BM_TinyObjLoader_LoadObj(benchmark::State& state) {
    const std::string& path = objFile();
    for (auto _ : state) {
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warn, err;
        // tinyobjloader keeps coordinates in one flat array, three floats a vertex, hence
        // 3,000,000 for 1,000,000 vertices. It also builds the shapes with their faces, which the
        // two benchmarks above do not ask for.
        if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str()) ||
            attrib.vertices.size() != 3'000'000)
            return state.SkipWithError("tinyobjloader failed");
        benchmark::DoNotOptimize(attrib.vertices.data());
    }
    setBytes(state);
}

// Measured by wall time, so that waiting for the file counts for each reader alike.
BENCHMARK(BM_ReadObj_Positions)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadObj_AllLists)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TinyObjLoader_LoadObj)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
