// Every animation of the set, sampled frame by frame into local
// translation, rotation and scale keys of every bone.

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

void addAnimations(Builder& b, const Source& source, const SkeletonNodes& skeleton) {
    const AnimationSet* set = source.animations;
    const size_t n = skeleton.node.size();
    if (!set || n == 0 || set->animations.empty()) return;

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

    Pose pose;
    // Per bone: the world matrix the pose asks for, and the one the keys
    // written so far give (its parent's keys composed down the nodes). Each
    // bone's local transform is taken relative to the latter, so that an
    // approximation in a parent (a shear no key can hold) does not carry
    // into the positions of its children.
    std::vector<Matrix4d> world(n), realized(n);
    std::vector<float> translation, rotation, scale;
    for (const Animation& animation : set->animations) {
        const size_t frames = size_t{animation.duration} + 1;
        translation.assign(3 * frames * n, 0);
        rotation.assign(4 * frames * n, 0);
        scale.assign(3 * frames * n, 0);
        for (size_t f = 0; f < frames; ++f) {
            const std::vector<Matrix4>& posed = computePose(*set, pose, animation.name, static_cast<float>(f));
            for (size_t i = 0; i < n; ++i) {
                const int a = skeleton.animationBone[i];
                world[i] = a >= 0 && static_cast<size_t>(a) < posed.size() ? Matrix4d::of(posed[static_cast<size_t>(a)])
                                                                           : skeleton.bindWorld[i];
            }
            for (uint32_t i : skeleton.order) {
                const int p = skeleton.parent[i];
                Matrix4d local = world[i];
                if (p >= 0) {
                    Matrix4d inverse;
                    local = invert(realized[static_cast<size_t>(p)], inverse) ? world[i] * inverse : Matrix4d{};
                }
                const Trs trs = decompose(local);
                realized[i] = p >= 0 ? compose(trs) * realized[static_cast<size_t>(p)] : compose(trs);
                const Trs out = mirrored(trs);
                const size_t k = i * frames + f;
                std::memcpy(&translation[3 * k], out.t, sizeof out.t);
                std::memcpy(&rotation[4 * k], out.r, sizeof out.r);
                std::memcpy(&scale[3 * k], out.s, sizeof out.s);
            }
        }

        AnimationDef def;
        def.name = animation.name;
        for (size_t i = 0; i < n; ++i) {
            float* t = &translation[3 * i * frames];
            float* r = &rotation[4 * i * frames];
            float* s = &scale[3 * i * frames];
            // Neighbouring keys on the same side of the quaternion sphere,
            // so that interpolation takes the short way.
            for (size_t f = 1; f < frames; ++f) {
                float* q = r + 4 * f;
                const float* prev = q - 4;
                if (q[0] * prev[0] + q[1] * prev[1] + q[2] * prev[2] + q[3] * prev[3] < 0)
                    for (int c = 0; c < 4; ++c) q[c] = -q[c];
            }
            const struct {
                const char* path;
                float* keys;
                size_t width;
                const char* type;
            } channels[] = {{"translation", t, 3, "VEC3"}, {"rotation", r, 4, "VEC4"}, {"scale", s, 3, "VEC3"}};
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
