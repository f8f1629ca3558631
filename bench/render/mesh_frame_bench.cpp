// Frames of the model view for a model of 100,000 vertices (two parts of
// 50,000, about 200,000 triangles), drawn into an offscreen framebuffer of
// 640 x 480 and finished, side by side with a frame that only clears: the
// render modes 1 (lit), 2 (textured), 0 (wireframe), 5 (ink) and 6 (shadowed, with a
// shadow pass over the same model as caster). The wireframe frame is to
// take at most 1.5 times the lit one. Apart, the processor's share of a
// wireframe frame, the outlines, unposed and skinned. Besides the time, the CPU time of the
// whole process (the software rasteriser's threads included) is reported:
// on a shared machine it varies less. Needs an X display (run it under
// xvfb-run), e.g.
//   xvfb-run -a bench_mesh_frames --benchmark_filter='mode:(1|0)' --benchmark_repetitions=5
//            --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include <QApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_3_3_Core>

#include "commands/session.h"
#include "commands/commands.h"
#include "commands/companions.h"
#include "render/emo_view.h"
#include "render/gl_check.h"
#include "writers/containers.h"
#include "writers/model_writers.h"

namespace {

using namespace tavox;
using namespace tavox::writers;

// A 250 x 200 grid of 64-byte vertices, split into submeshes of at most
// 43 row bands (every submesh below 65,536 indices).
EmgDesc grid(float x0, float x1) {
    constexpr int kColumns = 250, kRows = 200, kBandsPerSubmesh = 43;
    EmgDesc desc;
    desc.vertexSize = 64;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            EmgVertexDesc v;
            const float u = static_cast<float>(c) / (kColumns - 1), t = static_cast<float>(r) / (kRows - 1);
            v.position = {x0 + (x1 - x0) * u, 0.7f - 1.4f * t, 0.1f * std::sin(20 * u)};
            v.normal = {0, 0, -1};
            v.texCoord = {u, t};
            desc.vertices.push_back(v);
        }
    desc.textureSets = {{0}};
    for (int first = 0; first < kRows - 1; first += kBandsPerSubmesh) {
        EmgSubmeshDesc s;
        s.name = "band";
        for (int r = first; r < std::min(first + kBandsPerSubmesh, kRows - 1); ++r)
            for (int c = 0; c + 1 < kColumns; ++c) {
                const auto at = [&](int rr, int cc) { return static_cast<uint16_t>(rr * kColumns + cc); };
                s.indices.insert(s.indices.end(), {at(r, c), at(r, c + 1), at(r + 1, c + 1), at(r, c),
                                                   at(r + 1, c + 1), at(r + 1, c)});
            }
        s.bones = {0};
        desc.submeshes.push_back(s);
    }
    return desc;
}

class UserNobody : public UserInterface {
public:
    std::string openDialog(const std::string&, const std::string&) override { return {}; }
    std::string saveDialog(const std::string&, const std::string&) override { return {}; }
    void messageBox(const std::string&, const std::string&, MessageIcon) override {}
};

struct Scene {
    QOpenGLContext context;
    QOffscreenSurface surface;
    std::unique_ptr<QOpenGLFramebufferObject> target;
    GLDevice device;
    UserNobody ui;
    Session session{ui};
    std::unique_ptr<EMOView> view;
    std::filesystem::path dir;

    Scene() {
        context.setFormat(viewerSurfaceFormat());
        if (!context.create()) throw std::runtime_error("no OpenGL context");
        surface.setFormat(context.format());
        surface.create();
        context.makeCurrent(&surface);
        if (!device.attach()) throw std::runtime_error("no OpenGL 3.3 core");
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::Depth);
        target = std::make_unique<QOpenGLFramebufferObject>(640, 480, format);

        dir = std::filesystem::temp_directory_path() / "tavox_mesh_bench";
        std::filesystem::create_directories(dir);
        const Bytes model = writeEmo(EndianMode::Little, {writeEmg(EndianMode::Little, grid(-0.8f, 0)),
                                                          writeEmg(EndianMode::Little, grid(0, 0.8f))});
        const std::string modelPath = (dir / "bench_1.obj.emo").string();
        writeFile(modelPath, model);
        writeFile((dir / "bench_1.shd.emo").string(), model);
        writeFile((dir / "bench_1.col.emb").string(),
                  writeEmb(EndianMode::Little, {{writeDdsSolid(256, 256, 0xFF80A0C0), "c.dds"}}));
        for (const char* name : {"bench_1.obj.emo", "bench_1.shd.emo", "bench_1.col.emb"})
            session.loadFile((dir / name).string());
        const auto files = session.tree().openFilesMap();
        const AssetBlock& record = *files.at(modelPath)->children.at(0);
        view = std::make_unique<EMOView>(&device);
        view->setupModel(EndianMode::Little, modelPath, record, findModelCompanions(record, files));
        view->resize(640, 480);
    }
    ~Scene() {
        view->release();
        view.reset();
        target.reset();
        device.detach();
        std::filesystem::remove_all(dir);
    }

    void frame(bool draw) {
        auto* gl = device.gl();
        target->bind();
        gl->glViewport(0, 0, 640, 480);
        gl->glClearColor(0.2f, 0.1f, 0.1f, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (draw) view->render();
        gl->glFinish();
    }
};

// Made on first use, gone before the application object.
std::unique_ptr<Scene> theScene;
Scene& scene() {
    if (!theScene) theScene = std::make_unique<Scene>();
    return *theScene;
}

void clearOnly(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) s.frame(false);
}

void modelFrame(benchmark::State& state) {
    Scene& s = scene();
    s.view->shaderManager.mode = static_cast<RenderMode>(state.range(0));
    s.frame(true);  // programs and their variants made before timing
    for (auto _ : state) s.frame(true);
    state.counters["vertices"] = 100000;
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The work on the processor that a wireframe frame adds for the outlines
// (see bindWireOutlines): every vertex placed, unposed or skinned, and every
// edge's two triangles told apart; the buffer of outlines filled.
void wireOutlines(benchmark::State& state) {
    Scene& s = scene();
    const bool posed = state.range(0) != 0;
    const std::vector<Matrix4> palette{rotationMatrix({0, 0.0871557f, 0, 0.9961947f}) * Matrix4::translation({0.01f, 0, 0})};
    const Matrix4 worldViewProj = s.view->camera.viewMatrix() * s.view->camera.projectionMatrix();
    for (auto& part : s.view->model.parts) part->boneMatrices = posed ? std::span<const Matrix4>(palette) : std::span<const Matrix4>();
    for (auto& part : s.view->model.parts) part->bindWireOutlines(4, worldViewProj);  // buffers made before timing
    for (auto _ : state)
        for (auto& part : s.view->model.parts) part->bindWireOutlines(4, worldViewProj);
    s.device.gl()->glFinish();
    for (auto& part : s.view->model.parts) part->boneMatrices = {};
}

BENCHMARK(clearOnly)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(wireOutlines)->ArgName("posed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(modelFrame)->ArgName("mode")->Arg(1)->Arg(2)->Arg(0)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QSurfaceFormat::setDefaultFormat(viewerSurfaceFormat());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theScene.reset();
    return 0;
}
