// glTF export of a skinned model against the OBJ export of the same model,
// both into a file, in the same run: 100,000 vertices (two parts of 50,000
// in the 64-byte format, four weights each; five submeshes a part, each
// over its own vertices with its own bone table of 24 bones), a
// skeleton of 100 bones and five animations of 250 frames turning every
// bone. The glTF export samples every animation at every frame.
//   bench_gltf_export --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//                     --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>

#include "anim/animation.h"
#include "assets/output_file.h"
#include "gltf/document.h"
#include "gltf/files.h"
#include "model/bench_mesh.h"
#include "model/obj_export.h"
#include "writers/anim_writers.h"

namespace tavox {
namespace {

constexpr int kBones = 100;
constexpr int kAnimations = 5;
// The keys below are set every 10 frames from 0 to 250, so the last one falls exactly on this
// value.
constexpr uint16_t kDuration = 250;

struct Model {
    std::vector<EmgMesh> parts;
    ModelSkeleton skeleton;
    AnimationSet animations;
};

// Scales v to length 1 in place. A zero vector has no direction and becomes (0, 0, 1) instead of
// dividing by zero.
void unit(float* v) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int k = 0; k < 3; ++k) v[k] = l > 0 ? v[k] / l : (k == 2 ? 1.0f : 0.0f);
}

const Model& model() {
    static const Model m = [] {
        using namespace writers;
        Model out;
        // The fixed seed gives the same model on every run of one build. All parts draw from this
        // one generator in turn, so an added or removed draw changes every value after it.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> angle(-60, 60), offset(-0.5f, 0.5f), weight(0, 1);
        // The mesh: unit normals and tangents as in real models, four
        // weights through bone tables of 24 bones.
        for (int p = 0; p < 2; ++p) {
            EmgMesh mesh = bench::bigMesh(50'000);
            for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
                uint8_t* v = mesh.vertices.data() + size_t{i} * 64;
                float f[3];
                // Bytes 12 to 23 and 32 to 43 of the vertex hold the normal and the tangent. The
                // floats go through memcpy because the vertices are a plain byte buffer.
                for (int off : {12, 32}) {
                    std::memcpy(f, v + off, 12);
                    unit(f);
                    std::memcpy(v + off, f, 12);
                }
                const uint32_t colour = 0xFFFFFFFF;
                std::memcpy(v + 44, &colour, 4);
                // These are places in the submesh's bone table, not skeleton bones, hence below
                // 24. The steps 0, 5, 11 and 17 keep the four distinct: vertex 20 gets 20, 1, 7
                // and 13.
                const uint8_t blend[4] = {static_cast<uint8_t>(i % 24), static_cast<uint8_t>((i + 5) % 24),
                                          static_cast<uint8_t>((i + 11) % 24), static_cast<uint8_t>((i + 17) % 24)};
                std::memcpy(v + 48, blend, 4);
                // a lies between 0.4 and 0.6, b is half of what remains and c half of b. With a =
                // 0.5 the stored weights are 0.5, 0.25 and 0.125, which leaves 0.125 for the
                // fourth. Three floats from byte 52 end the vertex at 64.
                const float a = 0.4f + 0.2f * weight(random), b = 0.5f * (1 - a), c = 0.5f * b;
                const float w[3] = {a, b, c};
                std::memcpy(v + 52, w, 12);
            }
            // Five submeshes of 10,000 vertices each, about two triangles a
            // vertex, each with its own bone table, as a model's body parts.
            mesh.submeshes.clear();
            for (uint32_t s = 0; s < 5; ++s) {
                EmgSubmesh sub;
                sub.name = "part" + std::to_string(s);
                // The span stops two short so that a + 2 stays among the submesh's own vertices:
                // the largest start is 9,997, its last corner 9,999. In the fifth submesh that is
                // vertex 49,999, which still fits 16 bits.
                const uint32_t base = s * 10'000, span = 10'000 - 2;
                for (uint32_t t = 0; t < 20'000; ++t) {
                    const auto a = static_cast<uint16_t>(base + (t * 7) % span);
                    sub.indices.insert(sub.indices.end(), {a, static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + 2)});
                }
                // Each table is a run of 24 neighbouring bones that wraps at 100. The fifth
                // submesh of the first part gets 96 to 99, then 0 to 19; the second part is
                // shifted by 50.
                for (int k = 0; k < 24; ++k)
                    sub.bones.push_back(static_cast<uint16_t>((s * 24 + static_cast<uint32_t>(k) + static_cast<uint32_t>(p) * 50) % kBones));
                mesh.submeshes.push_back(std::move(sub));
            }
            out.parts.push_back(std::move(mesh));
        }

        SkeletonDesc s;
        for (int i = 0; i < kBones; ++i) {
            SkeletonBone b;
            b.name = "bone" + std::to_string(i);
            // Bones form chains of five, and each chain's first bone hangs from the first of the
            // chain before: bone 10 has parent 5, bone 7 has parent 6. A parent's index is always
            // lower than its child's. 0xFFFF marks the root.
            b.parent = i == 0 ? 0xFFFF : static_cast<uint16_t>(i % 5 == 0 ? (i / 5) * 5 - 5 : i - 1);
            const Matrix4 mt = composeTransform({1, 1, 1}, eulerToQuaternion(offset(random), offset(random), offset(random)),
                                                {offset(random), 1, offset(random)});
            // Flattens the matrix row by row, so k = 6 takes m[1][2].
            for (int k = 0; k < 16; ++k) b.bindMatrix[k] = mt.m[k / 4][k % 4];
            b.length = 1;
            s.bones.push_back(b);
            // The same bone again, in the form the exporter takes. Index, parent, name and matrix
            // must match the description above, since the animation file is written from that one.
            ModelBone mb;
            mb.index = static_cast<uint16_t>(i);
            mb.parent = b.parent;
            mb.bindMatrix = mt;
            out.skeleton.bones[static_cast<uint16_t>(i)] = mb;
            out.skeleton.names[static_cast<uint16_t>(i)] = b.name;
        }
        out.skeleton.boneCount = kBones;
        std::vector<AnimationDesc> animations;
        for (int n = 0; n < kAnimations; ++n) {
            AnimationDesc a{"move" + std::to_string(n), kDuration, {}, {}};
            for (uint16_t bone = 0; bone < kBones; ++bone)
                for (uint8_t axis = 0; axis < 3; ++axis) {
                    // One curve for each axis of each bone, 26 keys long: 300 curves and 7,800
                    // keys an animation.
                    std::vector<CurveKey> keys;
                    for (int k = 0; k <= 25; ++k) keys.emplace_back(static_cast<uint16_t>(10 * k), angle(random));
                    addCurve(a, bone, 1, axis, keys, {.wideTimes = true});
                }
            animations.push_back(std::move(a));
        }
        // The animations are written as a file image and read back, so the export works on a set
        // that came through the reader. The bytes must outlive the stream that reads them.
        const Bytes bytes = writeEma(EndianMode::Little, EmaDesc{s, animations});
        InputStream in;
        in.openMemory(bytes.data(), bytes.size());
        readAnimationSet(EndianMode::Little, in, 0, out.animations);
        return out;
    }();
    return m;
}

gltf::BuildResult gltfDocument() {
    const Model& m = model();
    gltf::Source source;
    source.name = "bench";
    // The source takes addresses into the static model. Looping by reference matters here: a
    // copied part would be gone before buildDocument runs.
    for (const EmgMesh& part : m.parts) source.parts.push_back({&part});
    source.skeleton = &m.skeleton;
    source.animations = &m.animations;
    return gltf::buildDocument(source, gltf::Form::Binary, "bench");
}

bool gltfExport(const std::string& path) {
    const gltf::BuildResult built = gltfDocument();
    // A failed build stops here, before anything is written.
    return built.ok && gltf::writeDocument(built.document, gltf::Form::Binary, path).ok;
}

bool objExport(const std::string& path) {
    OutputFile out;
    if (!out.create(path)) return false;
    // OBJ face indices count vertices through the whole file, so the second part's faces must
    // start after the first part's vertices. The base moves on only once a part's faces are
    // written.
    ObjNumbering base;
    bool ok = true;
    for (const EmgMesh& part : model().parts) {
        ok = ok && writeObjVertices(out, part) && writeObjFaces(out, part, base);
        advanceObjNumbering(base, part);
    }
    // Closing comes first so that the file is closed even after a failed write.
    return out.close() && ok;
}

void BM_ObjExport(benchmark::State& state) {
    const std::string path = (bench::scratchDir() / "model.obj").string();
    for (auto _ : state)
        if (!objExport(path)) return state.SkipWithError("the OBJ export failed");
    // Read from the last file written, in units of 1,000,000 bytes.
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}

void BM_GltfExport(benchmark::State& state) {
    const std::string path = (bench::scratchDir() / "model.glb").string();
    for (auto _ : state)
        if (!gltfExport(path)) return state.SkipWithError("the glTF export failed");
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    state.counters["animations"] = static_cast<double>(model().animations.animations.size());
}

// The document alone, in memory (where the export's time goes).
void BM_GltfDocument(benchmark::State& state) {
    // Set against BM_GltfExport, the difference is the cost of writing the file.
    for (auto _ : state)
        if (!gltfDocument().ok) return state.SkipWithError("the glTF export failed");
}

// Wall time is the measure, and the processor time covers all threads of the process, so work
// spread over threads shows in both columns.
BENCHMARK(BM_ObjExport)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_GltfDocument)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_GltfExport)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
}  // namespace tavox

BENCHMARK_MAIN();
