// OBJ export of a 1,000,000-vertex 64-byte mesh: our writer against one that
// formats the same lines with printf, both into a file, in the same run.
// Before timing, the two files are compared: they must be identical.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "assets/output_file.h"
#include "bench_mesh.h"
#include "model/obj_export.h"
#include "support/writer_helpers.h"
#include "writers/byte_writer.h"

namespace {

using namespace tavox;

// Built on first use and shared by the check and both benchmarks, so the two writers get the very
// same data.
const EmgMesh& mesh() {
    static const EmgMesh m = bench::bigMesh(1'000'000);
    return m;
}

// The vertices are plain bytes, so the float is copied out rather than read through a cast
// pointer. Vertex 2 at offset 12 is read from byte 2 x 64 + 12 = 140.
float at(const EmgMesh& m, size_t i, size_t offset) {
    float f;
    std::memcpy(&f, m.vertices.data() + i * m.vertexSize + offset, 4);
    return f;
}

// The lines of the 64-byte format, each formatted by fprintf.
bool printfExport(const std::string& path, const EmgMesh& m) {
    // Binary mode keeps line ends as written, which the byte comparison relies on.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    for (size_t i = 0; i < m.vertexCount; ++i)
        std::fprintf(f, "v %f %f %f \n", at(m, i, 0), at(m, i, 4), at(m, i, 8));
    std::fprintf(f, "\n");
    // The second coordinate changes sign: 0.25 is written as -0.250000.
    for (size_t i = 0; i < m.vertexCount; ++i) std::fprintf(f, "vt %f %f \n", at(m, i, 24), -at(m, i, 28));
    std::fprintf(f, "\n");
    for (size_t i = 0; i < m.vertexCount; ++i)
        std::fprintf(f, "vn %f %f %f \n", at(m, i, 12), at(m, i, 16), at(m, i, 20));
    for (const EmgSubmesh& s : m.submeshes) {
        std::fprintf(f, "g %s\n", s.name.c_str());
        // Adding to k, rather than subtracting from the unsigned size, keeps the test right for an
        // empty list. One or two indices left at the end are ignored.
        for (size_t k = 0; k + 2 < s.indices.size(); k += 3) {
            // OBJ counts from 1, so 0, 1, 2 become "1/1/1 2/2/2 3/3/3". One number serves all
            // three fields because each vertex wrote one line of each kind.
            const int a = s.indices[k] + 1, b = s.indices[k + 1] + 1, c = s.indices[k + 2] + 1;
            std::fprintf(f, "f %d/%d/%d %d/%d/%d %d/%d/%d \n", a, a, a, b, b, b, c, c, c);
        }
    }
    // Closing flushes the buffer, so a late write error shows up here.
    return std::fclose(f) == 0;
}

bool ourExport(const std::string& path, const EmgMesh& m) {
    OutputFile out;
    if (!out.create(path)) return false;
    bool ok = writeObjVertices(out, m) && writeObjFaces(out, m);
    // close stands first so that it runs even after a failed write.
    return out.close() && ok;
}

bool sameOutput() {
    // The comparison runs once, for whichever benchmark comes first; a failure is remembered and
    // skips both.
    static const bool same = [] {
        const std::string a = (bench::scratchDir() / "check-printf.obj").string();
        const std::string b = (bench::scratchDir() / "check-ours.obj").string();
        if (!printfExport(a, mesh()) || !ourExport(b, mesh())) return false;
        const bool equal = writers::readFile(a) == writers::readFile(b);
        std::remove(a.c_str());
        std::remove(b.c_str());
        return equal;
    }();
    return same;
}

void BM_ObjExport_Printf(benchmark::State& state) {
    if (!sameOutput()) return state.SkipWithError("the two writers do not give the same bytes");
    const std::string path = (bench::scratchDir() / "printf.obj").string();
    for (auto _ : state) benchmark::DoNotOptimize(printfExport(path, mesh()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(std::filesystem::file_size(path)));
}

void BM_ObjExport_Ours(benchmark::State& state) {
    if (!sameOutput()) return state.SkipWithError("the two writers do not give the same bytes");
    const std::string path = (bench::scratchDir() / "ours.obj").string();
    for (auto _ : state) benchmark::DoNotOptimize(ourExport(path, mesh()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(std::filesystem::file_size(path)));
}

// Wall time is used because waiting for the disk does not count as CPU time.
BENCHMARK(BM_ObjExport_Printf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ObjExport_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
