// Every animation of the set, sampled frame by frame into local
// translation, rotation and scale keys of every bone.

#include <algorithm>
#include <cstring>
#include <map>

#include "anim/pose.h"
#include "gltf/builder.h"

namespace tavox::gltf {

namespace {

constexpr float kFramesPerSecond = 25.0f;

// True when every key of a channel equals the first, bit for bit.
bool still(const float* keys, size_t count, size_t width) {
    for (size_t k = 1; k < count; ++k)
        if (std::memcmp(keys + k * width, keys, width * sizeof(float)) != 0) return false;
    return true;
}

}  // namespace

std::vector<SampledAnimation> sampleAnimations(const Source& source, const SkeletonNodes& skeleton, size_t first,
                                               size_t last) {
    std::vector<SampledAnimation> out;
    const AnimationSet* set = source.animations;
    const size_t n = skeleton.node.size();
    if (!set || n == 0) return out;

    Pose pose;
    // Per bone: the world matrix the pose asks for, and the inverse of the
    // one the keys written so far give (its ancestors' keys composed down
    // the nodes). Each bone's local transform is taken relative to the
    // latter, so that an approximation in a parent (a shear no key can
    // hold) does not carry into the positions of its children.
    std::vector<Matrix4d> world(n), inverse(n);
    std::vector<uint8_t> invertible(n), parent(n, 0);
    for (size_t i = 0; i < n; ++i)
        if (skeleton.parent[i] >= 0) parent[static_cast<size_t>(skeleton.parent[i])] = 1;
    last = std::min(last, set->animations.size());
    for (size_t index = first; index < last; ++index) {
        const Animation& animation = set->animations[index];
        SampledAnimation a;
        a.name = animation.name;
        const size_t frames = size_t{animation.duration} + 1;
        a.frames = frames;
        a.translation.assign(3 * frames * n, 0);
        a.rotation.assign(4 * frames * n, 0);
        a.scale.assign(3 * frames * n, 0);
        for (size_t f = 0; f < frames; ++f) {
            const std::vector<Matrix4>& posed = computePose(*set, pose, animation.name, static_cast<float>(f));
            for (size_t i = 0; i < n; ++i) {
                const int b = skeleton.animationBone[i];
                world[i] = b >= 0 && static_cast<size_t>(b) < posed.size() ? Matrix4d::of(posed[static_cast<size_t>(b)])
                                                                           : skeleton.bindWorld[i];
            }
            for (uint32_t i : skeleton.order) {
                const int p = skeleton.parent[i];
                const auto up = static_cast<size_t>(p);
                Matrix4d local = world[i];
                if (p >= 0) local = invertible[up] ? affineProduct(world[i], inverse[up]) : Matrix4d{};
                const Trs trs = decompose(local);
                const Trs m = mirrored(trs);
                const size_t k = i * frames + f;
                std::memcpy(&a.translation[3 * k], m.t, sizeof m.t);
                std::memcpy(&a.rotation[4 * k], m.r, sizeof m.r);
                std::memcpy(&a.scale[3 * k], m.s, sizeof m.s);
                if (!parent[i]) continue;  // nothing is taken relative to a leaf
                Matrix4d inverseLocal;
                const bool ok = composeInverse(trs, inverseLocal);
                if (p >= 0) {
                    invertible[i] = ok && invertible[up];
                    if (invertible[i]) inverse[i] = affineProduct(inverse[up], inverseLocal);
                } else {
                    invertible[i] = ok;
                    inverse[i] = inverseLocal;
                }
            }
        }
        // Neighbouring keys on the same side of the quaternion sphere, so
        // that interpolation takes the short way.
        for (size_t i = 0; i < n; ++i) {
            float* r = &a.rotation[4 * i * frames];
            for (size_t f = 1; f < frames; ++f) {
                float* q = r + 4 * f;
                const float* prev = q - 4;
                if (q[0] * prev[0] + q[1] * prev[1] + q[2] * prev[2] + q[3] * prev[3] < 0)
                    for (int c = 0; c < 4; ++c) q[c] = -q[c];
            }
        }
        out.push_back(std::move(a));
    }
    return out;
}

void addAnimations(Builder& b, const SkeletonNodes& skeleton, const std::vector<SampledAnimation>& animations) {
    const size_t n = skeleton.node.size();
    // Time inputs, shared by every channel of the same length.
    std::map<size_t, uint32_t> inputs;
    const auto inputOf = [&](size_t frames) {
        auto found = inputs.find(frames);
        if (found != inputs.end()) return found->second;
        std::vector<float> times(frames);
        for (size_t f = 0; f < frames; ++f) times[f] = static_cast<float>(f) / kFramesPerSecond;
        const uint32_t a = b.addAccessor(times.data(), frames * sizeof(float), 0, kFloat,
                                         static_cast<uint32_t>(frames), "SCALAR");
        b.accessors[a].min = {times.front()};
        b.accessors[a].max = {times.back()};
        inputs.emplace(frames, a);
        return a;
    };
    for (const SampledAnimation& a : animations) {
        AnimationDef def;
        def.name = a.name;
        const size_t frames = a.frames;
        for (size_t i = 0; i < n; ++i) {
            const struct {
                const char* path;
                const float* keys;
                size_t width;
                const char* type;
            } channels[] = {{"translation", &a.translation[3 * i * frames], 3, "VEC3"},
                            {"rotation", &a.rotation[4 * i * frames], 4, "VEC4"},
                            {"scale", &a.scale[3 * i * frames], 3, "VEC3"}};
            for (const auto& c : channels) {
                const size_t count = still(c.keys, frames, c.width) ? 1 : frames;
                Channel channel;
                channel.node = skeleton.node[i];
                channel.path = c.path;
                channel.input = inputOf(count);
                channel.output = b.addAccessor(c.keys, count * c.width * sizeof(float), 0, kFloat,
                                               static_cast<uint32_t>(count), c.type);
                def.channels.push_back(channel);
            }
        }
        b.animations.push_back(std::move(def));
    }
}

}  // namespace tavox::gltf
