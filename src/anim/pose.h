#pragma once
// Posing an animation skeleton: sampling an animation at a time, building
// every bone's world transform and applying the skeleton's IK entries
// (anim/skin.h turns a pose into skinning matrices for a model).
//
// The AnimationSet is read-only here; everything that changes while posing
// lives in a Pose, whose buffers are sized once per skeleton, so that
// posing the same set again allocates nothing:
//
//     Pose pose;
//     const std::vector<Matrix4>& world = computePose(set, pose, "walk", 12.5f);
//     // world[i] is bone i's world matrix; world.size() == bone count.

#include <cstdint>
#include <string_view>
#include <vector>

#include "anim/animation.h"
#include "anim/skeleton.h"
#include "anim/transform.h"

namespace tavox {

// One bone's current pose. Between sampling and propagation translation,
// scale and rotation are local (relative to the parent); once `computed`
// they are world values and Pose::world holds the bone's world matrix.
struct BonePose {
    Vec3 translation;
    Vec3 scale{1, 1, 1};
    Vec3 eulerDegrees;
    Quat rotation;
    bool rotationAbsolute = false;
    bool scaleAbsolute = false;
    bool translationAbsolute = false;
    bool computed = false;
    // The animation moved the bone: were it a root, its world matrix is
    // built from scale, rotation and translation rather than copied from
    // the bind matrix.
    bool composeLocal = false;
    bool onChain = false;  // scratch of updateWorldTransform
};

// The segment of a track that was sampled last. Playback asks for times
// that follow each other, so the next time usually falls in the same
// segment, which is then evaluated without looking at the keys again.
struct SegmentCache {
    float t0 = 0, t1 = 0;                  // the times of its two keys
    float y0 = 0, m0 = 0, y1 = 0, m1 = 0;  // their values and tangents
    uint32_t end = 0;                      // index of its end key; 0: nothing cached
    uint32_t flags = 0;                    // kSegmentFirst, kSegmentValid
};
inline constexpr uint32_t kSegmentFirst = 1;  // ends at key 1: also serves times before key 0
inline constexpr uint32_t kSegmentValid = 2;  // both keys have values

// The working state of posing one set: sized once, reused by every call.
struct Pose {
    std::vector<BonePose> bones;  // by bone index
    std::vector<Matrix4> world;   // by bone index: the world matrices, computePose's result

    // Scratch.
    std::vector<uint16_t> chain;           // ancestors waiting for their parents
    std::vector<SegmentCache> segments;    // by track of the animation cached
    uint64_t cachedAnimation = 0;          // Animation::id that `segments` belong to
    std::vector<uint16_t> rotated;         // bones whose rotation was sampled
    std::vector<float> halfAngles, sines, cosines;  // three per rotated bone

    // Sizes the buffers for a set; allocates only when they must grow.
    void prepare(const AnimationSet& set);
};

// The name shown for the bind pose; it names no animation.
inline constexpr std::string_view kReferencePose = "Ref. pose";

// The world matrix of every bone for the named animation at time t (frames).
// A name that names no animation (kReferencePose among them) gives the bind
// pose. The result is pose.world.
const std::vector<Matrix4>& computePose(const AnimationSet& set, Pose& pose, std::string_view name, float t);

// The time inside an animation of `duration` frames for a playback time t:
// (ceil(t) mod duration) - (ceil(t) - t), so that times just before a whole
// multiple of the duration come out slightly negative. A duration of 0, or
// a time that is not finite, gives 0.
float wrapTime(float t, uint16_t duration);

// Sets every bone's local pose from animation `index` at time t (its bind
// pose when `index` is not an animation of the set) and clears the flags.
void applyAnimation(const AnimationSet& set, Pose& pose, int index, float t);

// Computes a bone's world transform, and its ancestors' first when needed.
// False only when the bone is not in the skeleton. A parent outside the
// skeleton counts as none; so does the link that closes a loop of parents.
bool updateWorldTransform(const AnimationSet& set, Pose& pose, uint16_t bone);

// The cubic Hermite curve through y0 (tangent m0) at s = 0 and y1 (tangent m1) at s = 1.
float hermite(float y0, float m0, float y1, float m1, float s);

// The two constraints an IK entry can hold; both work on the current world
// pose and leave the constrained bones computed and absolute. Entries that
// name bones the skeleton does not have are skipped, and so is a chain whose
// goal lies at its root or in line with its pole (no bending plane).
void solveTwoBoneIk(const AnimationSet& set, Pose& pose, const TwoBoneIk& ik);
void applyBlendConstraint(const AnimationSet& set, Pose& pose, const BlendConstraint& blend);

}  // namespace tavox
