/*
 * Builds large meshes in memory for the model benchmarks and gives each process one temporary
 * directory for its files. Vertices are written as raw 64-byte records, then joined by index
 * triples that are cut into submeshes. The directory is made on the first call and deleted by an
 * exit handler, so what is stored there lasts for one run.
 */
#include "bench_mesh.h"

#include <cstdlib>
#include <cstring>
#include <random>

namespace tavox::bench {

EmgMesh bigMesh(uint32_t vertexCount) {
    EmgMesh mesh;
    mesh.vertexSize = 64;
    mesh.vertexCount = vertexCount;
    mesh.vertices.resize(size_t{vertexCount} * 64);
    // The fixed seed gives the same mesh for the same count in every run.
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> position(-150.0f, 150.0f), unit(-1.0f, 1.0f), coord(0.0f, 1.0f);
    for (uint32_t i = 0; i < vertexCount; ++i) {
        float f[16];
        f[0] = position(rng), f[1] = position(rng), f[2] = position(rng);
        f[3] = unit(rng), f[4] = unit(rng), f[5] = unit(rng);
        f[6] = coord(rng), f[7] = coord(rng);
        f[8] = unit(rng), f[9] = unit(rng), f[10] = unit(rng);
        // Floats 11 to 15 would otherwise be copied uninitialised.
        std::memset(&f[11], 0, 5 * sizeof(float));
        std::memcpy(mesh.vertices.data() + size_t{i} * 64, f, 64);
    }
    // About two triangles per vertex, as closed meshes have.
    const uint64_t triangles = 2ull * vertexCount;
    for (uint64_t t = 0; t < triangles;) {
        EmgSubmesh s;
        s.name = "submesh" + std::to_string(mesh.submeshes.size());
        // 65535 is 3 x 21845, so a full submesh holds 21,845 whole triangles; t carries on into
        // the next one.
        for (; t < triangles && s.indices.size() + 3 <= 65535; ++t) {
            const uint32_t limit = std::min<uint32_t>(vertexCount, 65535);
            // Indices wrap at the limit: with 65,535, a = 65534 is followed by 0 and 1. A count of
            // zero makes no triangles, so the modulo is not reached.
            const auto a = static_cast<uint16_t>((t * 7) % limit);
            s.indices.insert(s.indices.end(), {a, static_cast<uint16_t>((a + 1) % limit), static_cast<uint16_t>((a + 2) % limit)});
        }
        mesh.submeshes.push_back(std::move(s));
    }
    return mesh;
}

std::filesystem::path scratchDir() {
    // Never destroyed, so that the exit handler can still use it.
    static const std::filesystem::path* dir = [] {
        auto* p = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                            ("tavox-bench-" + std::to_string(std::random_device{}())));
        std::filesystem::create_directories(*p);
        std::atexit([] {
            // The error code form does not throw on a failed removal; an exception leaving an exit
            // handler would terminate the process.
            std::error_code ec;
            std::filesystem::remove_all(scratchDir(), ec);
        });
        return p;
    }();
    return *dir;
}

}  // namespace tavox::bench
