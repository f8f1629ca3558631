#include "writers/anim_samples.h"

#include <cmath>

namespace tavox::writers {

namespace {

// A bind matrix turned by `degrees` about z, then moved by (x, y, z).
Matrix16 turnedZ(float degrees, float x, float y, float z) {
    const float r = degrees * 3.14159265f / 180.0f;
    const float c = std::cos(r), s = std::sin(r);
    return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

struct BoneDef {
    const char* name;
    int parent;  // index in the animation skeleton, -1 for a root
    float turn;  // degrees about z
    float x, y, z;
    float length;
};

// Arms and legs point their bones' x axes down (turned -90 degrees), so
// that a segment runs along its bone's x axis as the IK expects.
constexpr BoneDef kBones[] = {
    {"root", -1, 0, 0, 0, 0, 0},
    {"hips", 0, 0, 0, 1.0f, 0, 0},
    {"spine", 1, 0, 0, 0.2f, 0, 0.15f},
    {"spine_mid", 2, 0, 0, 0.15f, 0, 0.15f},
    {"chest", 3, 0, 0, 0.15f, 0, 0.25f},
    {"neck", 4, 0, 0, 0.25f, 0, 0.1f},
    {"head", 5, 0, 0, 0.1f, 0, 0.2f},
    {"l_arm", 4, -90, 0.2f, 0.22f, 0, 0.3f},
    {"l_forearm", 7, 0, 0.3f, 0, 0, 0.28f},
    {"l_hand", 8, 0, 0.28f, 0, 0, 0.1f},
    {"r_arm", 4, -90, -0.2f, 0.22f, 0, 0.3f},
    {"r_forearm", 10, 0, 0.3f, 0, 0, 0.28f},
    {"r_hand", 11, 0, 0.28f, 0, 0, 0.1f},
    {"l_hip", 1, 0, 0.1f, 0, 0, 0},
    {"l_thigh", 13, -90, 0, 0, 0, 0.45f},
    {"l_shin", 14, 0, 0.45f, 0, 0, 0.45f},
    {"r_thigh", 1, -90, -0.1f, 0, 0, 0.45f},
    {"r_shin", 16, 0, 0.45f, 0, 0, 0.45f},
    {"r_foot", 17, 90, 0.45f, 0, 0, 0.15f},
    {"l_foot_goal", 0, 0, 0.1f, 0.12f, 0.02f, 0},  // IK goal of the left leg
    {"l_foot", 19, 0, 0, 0, 0, 0.15f},
    {"l_knee_pole", 0, 0, 0.1f, 0.55f, 0.6f, 0},  // the left knee bends toward it
};
constexpr uint16_t kLeftHip = 13, kLeftThigh = 14, kLeftShin = 15, kGoal = 19, kPole = 21;
constexpr uint16_t kSpine = 2, kSpineMid = 3, kChest = 4;

SkeletonBone boneOf(const BoneDef& d, uint16_t parent) {
    SkeletonBone b;
    b.name = d.name;
    b.parent = parent;
    b.length = d.length;
    b.bindMatrix = turnedZ(d.turn, d.x, d.y, d.z);
    return b;
}

// Fills the child and sibling links from the parents.
void linkChildren(std::vector<SkeletonBone>& bones) {
    for (size_t i = bones.size(); i-- > 0;) {
        const uint16_t p = bones[i].parent;
        if (p >= bones.size()) continue;
        bones[i].sibling = bones[p].child;
        bones[p].child = static_cast<uint16_t>(i);
    }
}

}  // namespace

SkeletonDesc dancerAnimationSkeleton(EndianMode mode) {
    SkeletonDesc s;
    for (const BoneDef& d : kBones) s.bones.push_back(boneOf(d, d.parent < 0 ? 0xFFFF : static_cast<uint16_t>(d.parent)));
    linkChildren(s.bones);
    s.ikEntries = {twoBoneIk(mode, 0, kLeftHip, kLeftThigh, kLeftShin, kGoal, kPole),
                   blendConstraint(mode, 2, kSpineMid, kSpine, kChest, 0, 0.5f, 0)};
    return s;
}

SkeletonDesc dancerModelSkeleton() {
    SkeletonDesc s;
    std::vector<int> newIndex;
    for (const BoneDef& d : kBones) {
        const std::string name = d.name;
        if (name == "l_foot_goal" || name == "l_knee_pole") {
            newIndex.push_back(-1);
            continue;
        }
        newIndex.push_back(static_cast<int>(s.bones.size()));
        BoneDef def = d;
        int parent = d.parent;
        if (name == "l_foot") {  // hangs from the shin in the model
            parent = kLeftShin;
            def = BoneDef{d.name, parent, 90, 0.45f, 0, 0, 0.15f};
        }
        s.bones.push_back(boneOf(def, parent < 0 ? 0xFFFF : static_cast<uint16_t>(newIndex[static_cast<size_t>(parent)])));
    }
    linkChildren(s.bones);
    s.modelMatrix = kIdentity16;
    return s;
}

std::vector<AnimationDesc> dancerAnimations() {
    constexpr uint8_t kT = 0, kR = 1, kS = 2;
    constexpr uint8_t kX = 0, kY = 1, kZ = 2;
    std::vector<AnimationDesc> out;

    // Walking on the spot: the right leg by rotations, the left leg by its IK goal.
    AnimationDesc walk{"walk", 40, {}, {}};
    addCurve(walk, 1, kT, kY, {{0, 1.0f}, {10, 0.97f}, {20, 1.0f}, {30, 0.97f}, {40, 1.0f}});
    addCurve(walk, 16, kR, kY, {{0, -25, 0}, {20, 25, 0}, {40, -25, 0}});
    addCurve(walk, 17, kR, kY, {{0, 0}, {10, 30}, {20, 0}, {30, 10}, {40, 0}});
    addCurve(walk, kGoal, kT, kY, {{0, 0.12f}, {10, 0.3f}, {20, 0.12f}, {40, 0.12f}});
    addCurve(walk, kGoal, kT, kZ, {{0, -0.25f, 0}, {20, 0.25f, 0}, {40, -0.25f, 0}});
    addCurve(walk, 7, kR, kY, {{0, 20}, {20, -20}, {40, 20}});
    addCurve(walk, 10, kR, kY, {{0, -20}, {20, 20}, {40, -20}});
    addCurve(walk, 4, kR, kX, {{0, 2, 4}, {20, -2, -4}, {40, 2, 4}});
    out.push_back(walk);

    // Waving with the right hand: u16 times, u32 index entries, a scale track.
    AnimationDesc wave{"wave", 30, {}, {}};
    const CurveOptions wide{.wideTimes = true, .wideIndices = true};
    addCurve(wave, 10, kR, kZ, {{0, -90}, {8, 50}, {22, 50}, {30, -90}}, wide);
    addCurve(wave, 11, kR, kZ, {{0, 0}, {8, 0}, {12, 40}, {16, -20}, {20, 40}, {22, 0}, {30, 0}}, wide);
    addCurve(wave, 6, kR, kY, {{0, 0, 0}, {15, 20, 0}, {30, 0, 0}}, wide);
    addCurve(wave, 4, kS, kX, {{0, 1}, {15, 1.05f}, {30, 1}}, wide);
    out.push_back(wave);

    // A kick: the goal is placed in world space (an absolute track).
    AnimationDesc kick{"kick", 24, {}, {}};
    const CurveOptions absolute{.absolute = true};
    addCurve(kick, kGoal, kT, kY, {{0, 0.12f}, {8, 0.6f}, {16, 0.3f}, {24, 0.12f}}, absolute);
    addCurve(kick, kGoal, kT, kZ, {{0, 0.02f}, {8, 0.5f}, {16, 0.2f}, {24, 0.02f}}, absolute);
    addCurve(kick, 1, kR, kX, {{0, 0}, {8, -8}, {24, 0}});
    out.push_back(kick);
    return out;
}

Bytes writeDancerEma(EndianMode mode) { return writeEma(mode, EmaDesc{dancerAnimationSkeleton(mode), dancerAnimations()}); }

}  // namespace tavox::writers
