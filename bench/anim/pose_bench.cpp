// computePose against its floor: composing every bone's local matrix and
// multiplying down the hierarchy once; and the frame of a posed, skinned
// model (posing, then filling the skin palette its meshes read) against
// posing alone. Compare them in one run, e.g.
//   bench_anim --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//              --benchmark_report_aggregates_only=true
// The generated skeleton has 200 bones; every bone turns about all three
// axes and the root also moves, each channel with 100 keys, sampled at
// ever-changing times. The demo dancer is the small character that
// `tavox demo` writes.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "anim/animation.h"
#include "anim/pose.h"
#include "anim/skin.h"
#include "support/counting_new.h"
#include "support/skin_reference.h"
#include "writers/anim_samples.h"
#include "writers/anim_writers.h"

namespace tavox {
namespace {

constexpr int kBones = 200;
constexpr int kKeys = 100;
constexpr uint16_t kDuration = 990;  // keys every 10 frames

const AnimationSet& generatedSet() {
    static const AnimationSet set = [] {
        using namespace writers;
        std::mt19937 random(42);
        std::uniform_real_distribution<float> angle(-180, 180), offset(-0.5f, 0.5f);
        SkeletonDesc s;
        for (int i = 0; i < kBones; ++i) {
            SkeletonBone b;
            b.name = "bone" + std::to_string(i);
            // A tree: a spine of chains of five bones.
            b.parent = i == 0 ? 0xFFFF : static_cast<uint16_t>(i % 5 == 0 ? (i / 5) * 5 - 5 : i - 1);
            const Matrix4 m = composeTransform({1, 1, 1}, eulerToQuaternion(offset(random), offset(random), offset(random)),
                                               {offset(random), 1, offset(random)});
            for (int k = 0; k < 16; ++k) b.bindMatrix[k] = m.m[k / 4][k % 4];
            b.length = 1;
            s.bones.push_back(b);
        }
        AnimationDesc a{"move", kDuration, {}, {}};
        auto curve = [&](uint16_t bone, uint8_t component, uint8_t axis, float scale) {
            std::vector<CurveKey> keys;
            for (int k = 0; k < kKeys; ++k)
                keys.emplace_back(static_cast<uint16_t>(10 * k), scale * angle(random) / 180, scale * offset(random));
            addCurve(a, bone, component, axis, keys, {.wideTimes = true});
        };
        for (uint16_t bone = 0; bone < kBones; ++bone)
            for (uint8_t axis = 0; axis < 3; ++axis) curve(bone, 1, axis, 180);
        for (uint8_t axis = 0; axis < 3; ++axis) curve(0, 0, axis, 2);
        const Bytes bytes = writeEma(EndianMode::Little, EmaDesc{s, {a}});
        AnimationSet out;
        InputStream in;
        in.openMemory(bytes.data(), bytes.size());
        readAnimationSet(EndianMode::Little, in, 0, out);
        return out;
    }();
    return set;
}

void BM_ComputePose(benchmark::State& state) {
    const AnimationSet& set = generatedSet();
    Pose pose;
    computePose(set, pose, "move", 0);
    float t = 0;
    // computePose makes no allocation: the count around the loop shows it.
    const tavox::test::Allocations a = tavox::test::measureAllocations([&] {
        for (auto _ : state) {
            benchmark::DoNotOptimize(computePose(set, pose, "move", t).data());
            t += 0.731f;
            if (t > 5000) t -= 5000;
        }
    });
    state.counters["allocs_per_call"] = static_cast<double>(a.calls) / static_cast<double>(state.iterations());
    state.counters["bones"] = static_cast<double>(set.skeleton.boneCount());
}
BENCHMARK(BM_ComputePose);

// The same at times in no order (a scrubbing user): every track searches its keys.
void BM_ComputePoseRandomTimes(benchmark::State& state) {
    const AnimationSet& set = generatedSet();
    Pose pose;
    computePose(set, pose, "move", 0);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> when(0, kDuration);
    std::vector<float> times(4096);
    for (float& t : times) t = when(random);
    size_t i = 0;
    const tavox::test::Allocations a = tavox::test::measureAllocations([&] {
        for (auto _ : state) benchmark::DoNotOptimize(computePose(set, pose, "move", times[i++ & 4095]).data());
    });
    state.counters["allocs_per_call"] = static_cast<double>(a.calls) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ComputePoseRandomTimes);

// The floor: each bone's local matrix composed from scale, rotation and
// translation, then multiplied by its parent's world matrix.
void BM_Floor(benchmark::State& state) {
    const AnimationSet& set = generatedSet();
    const auto& bones = set.skeleton.bones;
    std::vector<Matrix4> world(bones.size());
    float jitter = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < bones.size(); ++i) {
            const Bone& b = bones[i];
            Vec3 t = b.bindTranslation;
            t.x += jitter;
            const Matrix4 local = composeTransform(b.bindScale, b.bindRotation, t);
            world[i] = b.parent < bones.size() ? local * world[b.parent] : local;
        }
        benchmark::DoNotOptimize(world.data());
        benchmark::ClobberMemory();
        jitter += 1e-6f;
    }
}
BENCHMARK(BM_Floor);

// --- Skinned models ----------------------------------------------------------------

// A model skeleton from the description of one: parents, bind matrices, names.
ModelSkeleton modelSkeletonOf(const writers::SkeletonDesc& desc) {
    ModelSkeleton model;
    for (size_t i = 0; i < desc.bones.size(); ++i) {
        const auto index = static_cast<uint16_t>(i);
        model.bones[index] = ModelBone{desc.bones[i].parent, index, Matrix4::fromRows(desc.bones[i].bindMatrix.data())};
        model.names[index] = desc.bones[i].name;
    }
    model.boneCount = static_cast<uint32_t>(desc.bones.size());
    return model;
}

// The generated set's bones by name, numbered backwards: every model bone
// takes its matrix from an animated bone of another number.
const ModelSkeleton& generatedModel() {
    static const ModelSkeleton model = [] {
        const AnimationSet& set = generatedSet();
        ModelSkeleton m;
        const auto n = static_cast<uint16_t>(set.skeleton.bones.size());
        for (uint16_t i = 0; i < n; ++i) {
            const auto from = static_cast<uint16_t>(n - 1 - i);
            const uint16_t parent = set.skeleton.bones[from].parent;
            m.bones[i] = ModelBone{parent == kNoBone ? kNoBone : static_cast<uint16_t>(n - 1 - parent), i,
                                   set.skeleton.bones[from].bindMatrix};
            m.names[i] = set.skeleton.names[from];
        }
        m.boneCount = n;
        return m;
    }();
    return model;
}

const AnimationSet& dancerSet() {
    static const AnimationSet set = [] {
        const writers::Bytes bytes = writers::writeDancerEma(EndianMode::Little);
        AnimationSet out;
        InputStream in;
        in.openMemory(bytes.data(), bytes.size());
        readAnimationSet(EndianMode::Little, in, 0, out);
        return out;
    }();
    return set;
}

const ModelSkeleton& dancerModel() {
    static const ModelSkeleton model = modelSkeletonOf(writers::dancerModelSkeleton());
    return model;
}

// One frame of an animated view: the pose at the next time, alone or with
// the skin palette filled from it (bound once, before timing).
void frames(benchmark::State& state, const AnimationSet& set, const ModelSkeleton& model, std::string_view name,
            bool skin) {
    const SkinBinding binding = bindSkin(model, model.bindWorldMatrices(), set.skeleton);
    std::vector<Matrix4> palette;
    resetSkinPalette(binding, palette);
    Pose pose;
    computePose(set, pose, name, 0);
    float t = 0;
    const tavox::test::Allocations a = tavox::test::measureAllocations([&] {
        for (auto _ : state) {
            const std::vector<Matrix4>& world = computePose(set, pose, name, t);
            if (skin) fillSkinPalette(binding, world, palette);
            benchmark::DoNotOptimize(palette.data());
            benchmark::DoNotOptimize(world.data());
            t += 0.731f;
            if (t > 5000) t -= 5000;
        }
    });
    state.counters["allocs_per_frame"] = static_cast<double>(a.calls) / static_cast<double>(state.iterations());
    state.counters["joints"] = static_cast<double>(binding.joints.size());
}

void BM_GeneratedPose(benchmark::State& state) { frames(state, generatedSet(), generatedModel(), "move", false); }
void BM_GeneratedPoseAndSkin(benchmark::State& state) {
    frames(state, generatedSet(), generatedModel(), "move", true);
}
void BM_DancerPose(benchmark::State& state) { frames(state, dancerSet(), dancerModel(), "walk", false); }
void BM_DancerPoseAndSkin(benchmark::State& state) { frames(state, dancerSet(), dancerModel(), "walk", true); }
BENCHMARK(BM_GeneratedPose);
BENCHMARK(BM_GeneratedPoseAndSkin);
BENCHMARK(BM_DancerPose);
BENCHMARK(BM_DancerPoseAndSkin);

// The skinning matrices as a map worked out afresh each frame (skinMatrices),
// for comparison.
void BM_DancerPoseAndSkinMatrices(benchmark::State& state) {
    const AnimationSet& set = dancerSet();
    const ModelSkeleton& model = dancerModel();
    const auto bindWorld = model.bindWorldMatrices();
    Pose pose;
    computePose(set, pose, "walk", 0);
    float t = 0;
    const tavox::test::Allocations a = tavox::test::measureAllocations([&] {
        for (auto _ : state) {
            const auto skin = test::skinMatrices(model, bindWorld, computePose(set, pose, "walk", t), set);
            benchmark::DoNotOptimize(skin.size());
            t += 0.731f;
            if (t > 5000) t -= 5000;
        }
    });
    state.counters["allocs_per_frame"] = static_cast<double>(a.calls) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DancerPoseAndSkinMatrices);

}  // namespace
}  // namespace tavox

BENCHMARK_MAIN();
