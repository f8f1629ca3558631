// A skinned glTF model injected back into its model against the glTF
// export of the same model, in the same run, and their ratios: 100,000
// vertices (two parts of 50,000 in the 64-byte format, four weights each;
// five submeshes a part, each a grid of 10,000 vertices with its own bone
// table of 24 bones) on a skeleton of 100 bones.
//   - Export: the model read and its .glb written.
//   - InjectEdited: the .glb of the same model with every vertex moved (a
//     model made over in Blender) injected as the command line does it:
//     each part found changed, rebuilt (welding, skin, bone tables,
//     vertex-cache order) and the file rewritten with a backup.
//   - InjectUnchanged: the model's own .glb injected: every part found
//     unchanged, nothing written.
// Each iteration starts with the allocator's free memory given back to the
// system (malloc_trim), as a new process of the command line starts: the
// operations pay for the memory they touch, the export as the injection.
// `bench_gltf_import --files DIR` writes the model and both .glb files into
// DIR instead (scripts/bench-gltf-import.py times the command line on them).
// Without arguments it runs ten repetitions of each, interleaved at random
// (a machine that slows down or speeds up during the run weighs on all
// three alike) and reports their means; arguments given replace these.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <malloc.h>
#include <filesystem>
#include <map>
#include <vector>

#include "assets/container_viewer.h"
#include "commands/tree_readers.h"
#include "commands/gltf_export.h"
#include "commands/gltf_import.h"
#include "model/bench_mesh.h"
#include "writers/anim_writers.h"
#include "writers/model_writers.h"

namespace tavox {
namespace {

namespace fs = std::filesystem;

constexpr int kBones = 100;
constexpr int kSide = 100;  // a submesh is a kSide x kSide grid

writers::Bytes part(int p, float moved = 0) {
    writers::EmgDesc desc;
    desc.vertexSize = 64;
    desc.textureSets = {{0}};
    for (int s = 0; s < 5; ++s) {
        writers::EmgSubmeshDesc sub;
        sub.name = "part" + std::to_string(s);
        for (int k = 0; k < 24; ++k) sub.bones.push_back(static_cast<uint16_t>((s * 24 + k + p * 50) % kBones));
        const auto base = static_cast<uint16_t>(desc.vertices.size());
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                writers::EmgVertexDesc v;
                v.position = {0.01f * static_cast<float>(x) + moved, 0.01f * static_cast<float>(y) + static_cast<float>(s),
                              0.1f * static_cast<float>(p)};
                v.normal = {0, 0, 1};
                v.texCoord = {static_cast<float>(x) / kSide, static_cast<float>(y) / kSide};
                v.tangent = {1, 0, 0};
                const auto i = static_cast<uint32_t>(y * kSide + x);
                v.blendIndices = {static_cast<uint8_t>(i % 24), static_cast<uint8_t>((i + 5) % 24),
                                  static_cast<uint8_t>((i + 11) % 24), static_cast<uint8_t>((i + 17) % 24)};
                const float a = 0.4f + 0.2f * static_cast<float>(i % 7) / 7, b = 0.5f * (1 - a), c = 0.5f * b;
                v.blendWeights = {a, b, c};
                desc.vertices.push_back(v);
            }
        for (int y = 0; y + 1 < kSide; ++y)
            for (int x = 0; x + 1 < kSide; ++x) {
                const auto at = [&](int dx, int dy) { return static_cast<uint16_t>(base + (y + dy) * kSide + x + dx); };
                sub.indices.insert(sub.indices.end(), {at(0, 0), at(1, 0), at(0, 1), at(1, 0), at(1, 1), at(0, 1)});
            }
        desc.submeshes.push_back(std::move(sub));
    }
    return writers::writeEmg(EndianMode::Little, desc);
}

struct Files {
    std::string model, edited, work, glb, editedGlb;
};

std::shared_ptr<AssetBlock> modelBlock(ContainerViewer& listing, const std::string& path) {
    if (!listing.openFileIntoTree(EndianMode::Little, path)) return nullptr;
    return listing.openFilesMap().at(path);
}

bool exportModel(const std::string& model, const std::string& glb) {
    ContainerViewer listing(formatTreeReaders());
    const std::shared_ptr<AssetBlock> file = modelBlock(listing, model);
    const OpenFilesMap none;
    ExportContext ctx;
    ctx.files = &none;
    return file && exportGlb(ctx, *file->children.at(0), glb).ok;
}

const Files& files() {
    static const Files f = [] {
        Files out;
        const fs::path dir = bench::scratchDir();
        out.model = (dir / "model.emo").string();
        out.edited = (dir / "edited.emo").string();
        out.work = (dir / "work.emo").string();
        out.glb = (dir / "model.glb").string();
        out.editedGlb = (dir / "edited.glb").string();
        writers::SkeletonDesc skeleton;
        for (int i = 0; i < kBones; ++i) {
            writers::SkeletonBone b;
            b.name = "bone" + std::to_string(i);
            b.parent = i == 0 ? 0xFFFF : static_cast<uint16_t>(i - 1);
            skeleton.bones.push_back(b);
        }
        const writers::Bytes bones = writers::writeSkeletonSection(EndianMode::Little, skeleton);
        writers::writeFile(out.model, writers::writeEmo(EndianMode::Little, {part(0), part(1)}, bones));
        writers::writeFile(out.edited, writers::writeEmo(EndianMode::Little, {part(0, 0.003f), part(1, 0.003f)}, bones));
        if (!exportModel(out.model, out.glb) || !exportModel(out.edited, out.editedGlb)) out = {};
        return out;
    }();
    return f;
}

void BM_Export(benchmark::State& state) {
    const Files& f = files();
    ContainerViewer listing(formatTreeReaders());
    const std::shared_ptr<AssetBlock> file = f.model.empty() ? nullptr : modelBlock(listing, f.model);
    if (!file) return state.SkipWithError("the model does not list");
    const OpenFilesMap none;
    ExportContext ctx;
    ctx.files = &none;
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        state.ResumeTiming();
        if (!exportGlb(ctx, *file->children.at(0), f.glb).ok) return state.SkipWithError("the export failed");
    }
    state.counters["MB"] = static_cast<double>(fs::file_size(f.glb)) / 1e6;
}

// The model's .glb, or the edited model's, injected as the command line does.
void inject(benchmark::State& state, bool edited) {
    const Files& f = files();
    if (f.model.empty()) return state.SkipWithError("the export failed");
    const std::string& glb = edited ? f.editedGlb : f.glb;
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(f.model, f.work, fs::copy_options::overwrite_existing);
        ContainerViewer listing(formatTreeReaders());
        const std::shared_ptr<AssetBlock> file = modelBlock(listing, f.work);
        malloc_trim(0);
        state.ResumeTiming();
        ImportContext ctx;
        ctx.resize = true;
        ctx.file = file.get();
        const CommandResult r = importGltf(ctx, *file->children.at(0), glb);
        if (!r.ok) return state.SkipWithError(r.message ? r.message->text.c_str() : "the injection failed");
        const bool rebuilt = r.summary.find("rebuilt") != std::string::npos;
        if (rebuilt != edited) return state.SkipWithError(("not what was wanted: " + r.summary).c_str());
        state.PauseTiming();
        for (const auto& e : fs::directory_iterator(fs::path(f.work).parent_path()))
            if (e.path().filename().string().rfind("work.emo.bak", 0) == 0) fs::remove(e.path());
        state.ResumeTiming();
    }
}

void BM_InjectEdited(benchmark::State& state) { inject(state, true); }
void BM_InjectUnchanged(benchmark::State& state) { inject(state, false); }

BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_InjectEdited)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_InjectUnchanged)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Prints as the console does and keeps each benchmark's mean times.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> real, cpu;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // The mean of repetitions, else the one run.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "mean") continue;
            if (r.run_type == Run::RT_Iteration && r.repetitions > 1) continue;
            const std::string name = r.run_name.function_name;
            real[name] = r.GetAdjustedRealTime();
            cpu[name] = r.GetAdjustedCPUTime();
        }
    }
};

}  // namespace
}  // namespace tavox

// The goal is on the time each takes (wall clock); the processor time of
// all threads together is printed beside it.
int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--files") {
        const tavox::Files& f = tavox::files();
        if (f.model.empty()) return 1;
        std::error_code error;
        for (const std::string& file : {f.model, f.glb, f.editedGlb})
            std::filesystem::copy_file(file, std::filesystem::path(argv[2]) / std::filesystem::path(file).filename(),
                                       std::filesystem::copy_options::overwrite_existing, error);
        return error ? 1 : 0;
    }
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=10", aggregates[] = "--benchmark_report_aggregates_only=true",
         interleaving[] = "--benchmark_enable_random_interleaving=true";
    if (argc == 1) args.insert(args.end(), {repetitions, aggregates, interleaving});
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    tavox::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* name : {"BM_InjectEdited", "BM_InjectUnchanged"}) {
        const auto ratio = [&](const std::map<std::string, double>& t) {
            return t.count(name) && t.count("BM_Export") && t.at("BM_Export") > 0 ? t.at(name) / t.at("BM_Export") : -1.0;
        };
        if (ratio(reporter.real) >= 0)
            std::printf("ratio %s/Export: time %.2f (at most 2 wanted), processor time %.2f\n", name + 3,
                        ratio(reporter.real), ratio(reporter.cpu));
    }
    benchmark::Shutdown();
    return 0;
}
