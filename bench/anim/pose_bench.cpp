// computePose against its floor: composing every bone's local matrix and
// multiplying down the hierarchy once. Compare the two in one run, e.g.
//   bench_anim --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//              --benchmark_report_aggregates_only=true The skeleton has 200 bones; every
// bone turns about all three axes and the root also moves, each channel
// with 100 keys, sampled at ever-changing times.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "anim/animation.h"
#include "anim/pose.h"
#include "support/counting_new.h"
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

}  // namespace
}  // namespace tavox

BENCHMARK_MAIN();
