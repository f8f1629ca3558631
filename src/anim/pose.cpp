#include "anim/pose.h"

#include <algorithm>
#include <cmath>

namespace tavox {

namespace {

float clampUnit(float v) { return std::fmin(std::fmax(v, -1.0f), 1.0f); }  // NaN gives -1

Vec3 lerp(const Vec3& a, const Vec3& b, float w) { return a + (b - a) * w; }

// The axis value of one track at t', or false when it has none.
bool evaluateTrack(const Animation& a, const Track& track, float t, float& out) {
    const std::vector<Key>& keys = track.keys;
    if (keys.size() < 2) return false;
    // The segment ends at the first key after key 0 whose time is at or
    // after t'; its start is the key before that one.
    size_t p;
    if (track.ascendingTimes) {
        auto it = std::lower_bound(keys.begin() + 1, keys.end(), t,
                                   [](const Key& k, float v) { return static_cast<float>(k.time) < v; });
        if (it == keys.end()) return false;
        p = static_cast<size_t>(it - keys.begin());
    } else {
        p = 1;
        while (p < keys.size() && !(t <= static_cast<float>(keys[p].time))) ++p;
        if (p == keys.size()) return false;
    }
    const Key& h = keys[p - 1];
    const Key& k = keys[p];
    const std::vector<float>& v = a.values;
    if (h.valueIndex >= v.size() || k.valueIndex >= v.size()) return false;
    const float y0 = v[h.valueIndex];
    const float y1 = v[k.valueIndex];
    const float m0 = h.tangentIndex >= 0 && static_cast<size_t>(h.tangentIndex) < v.size() ? v[h.tangentIndex] : 0.0f;
    const float m1 = k.tangentIndex >= 0 && static_cast<size_t>(k.tangentIndex) < v.size() ? v[k.tangentIndex] : 0.0f;
    const float t0 = static_cast<float>(h.time);
    const float t1 = static_cast<float>(k.time);
    // Keys at the same time make a step: the later key's value from that time on.
    const float s = t1 != t0 ? (t - t0) / (t1 - t0) : (t < t0 ? 0.0f : 1.0f);
    out = hermite(y0, m0, y1, m1, s);
    return true;
}

void combineWithParent(BonePose& b, const BonePose& p) {
    if (!b.translationAbsolute) b.translation = transformPoint(b.translation, p.world);
    if (!b.rotationAbsolute) b.rotation = quaternionFollowedBy(b.rotation, p.rotation);
    if (!b.scaleAbsolute) b.scale = {b.scale.x * p.scale.x, b.scale.y * p.scale.y, b.scale.z * p.scale.z};
    b.world = composeTransform(b.scale, b.rotation, b.translation);
}

// A root's local matrix is its world matrix.
void finishRoot(BonePose& b) {
    if (b.composeLocal) b.world = composeTransform(b.scale, b.rotation, b.translation);
}

}  // namespace

void Pose::prepare(const AnimationSkeleton& skeleton) {
    const size_t n = skeleton.bones.size();
    if (bones.size() != n) bones.resize(n);
    if (world.size() != n) world.resize(n);
    if (chain.capacity() < n) chain.reserve(n);
}

float hermite(float y0, float m0, float y1, float m1, float s) {
    const float s2 = s * s;
    const float s3 = s2 * s;
    return (2 * s3 - 3 * s2 + 1) * y0 + (s3 - 2 * s2 + s) * m0 + (-2 * s3 + 3 * s2) * y1 + (s3 - s2) * m1;
}

float wrapTime(float t, uint16_t duration) {
    if (duration == 0 || !std::isfinite(t)) return 0.0f;
    const float c = std::ceil(t);
    // fmod of a whole number is its truncated-division remainder, without
    // the overflow an integer conversion would risk for huge times.
    return std::fmod(c, static_cast<float>(duration)) - (c - t);
}

bool evaluateChannel(const Animation& animation, const BoneTracks& tracks, int component, float t, float out[3],
                     bool& absolute) {
    if (component < 0 || component > 2) return false;
    bool produced = false;
    for (int axis = 0; axis < 3; ++axis) {
        const int32_t index = tracks.track[component][axis];
        if (index < 0) continue;
        const Track& track = animation.tracks[static_cast<size_t>(index)];
        if (evaluateTrack(animation, track, t, out[axis])) {
            absolute = absolute || track.absolute;
            produced = true;
        }
    }
    return produced;
}

void applyAnimation(const AnimationSet& set, Pose& pose, int index, float t) {
    pose.prepare(set.skeleton);
    const auto& bones = set.skeleton.bones;
    const size_t n = bones.size();
    for (size_t i = 0; i < n; ++i) {
        const Bone& bone = bones[i];
        BonePose& b = pose.bones[i];
        b.translation = bone.bindTranslation;
        b.scale = bone.bindScale;
        b.eulerDegrees = bone.bindEulerDegrees;
        b.rotation = bone.bindRotation;
        b.world = bone.bindMatrix;
        b.rotationAbsolute = b.scaleAbsolute = b.translationAbsolute = false;
        b.computed = false;
        b.composeLocal = false;
        b.onChain = false;
    }
    if (index < 0 || static_cast<size_t>(index) >= set.animations.size()) return;

    const Animation& a = set.animations[static_cast<size_t>(index)];
    const float tw = wrapTime(t, a.duration);
    for (const BoneTracks& tracks : a.boneTracks) {
        if (tracks.bone >= n) continue;
        BonePose& b = pose.bones[tracks.bone];
        float v[3];
        v[0] = b.translation.x, v[1] = b.translation.y, v[2] = b.translation.z;
        if (evaluateChannel(a, tracks, kTranslation, tw, v, b.translationAbsolute)) b.translation = {v[0], v[1], v[2]};
        v[0] = b.scale.x, v[1] = b.scale.y, v[2] = b.scale.z;
        if (evaluateChannel(a, tracks, kScale, tw, v, b.scaleAbsolute)) b.scale = {v[0], v[1], v[2]};
        v[0] = b.eulerDegrees.x, v[1] = b.eulerDegrees.y, v[2] = b.eulerDegrees.z;
        if (evaluateChannel(a, tracks, kRotation, tw, v, b.rotationAbsolute)) {
            b.eulerDegrees = {v[0], v[1], v[2]};
            b.rotation = eulerToQuaternion(v[0] * kRadiansPerDegree, v[1] * kRadiansPerDegree,
                                           v[2] * kRadiansPerDegree);
        }
        b.composeLocal = true;
    }
}

bool updateWorldTransform(const AnimationSet& set, Pose& pose, uint16_t bone) {
    const AnimationSkeleton& skeleton = set.skeleton;
    if (!skeleton.contains(bone) || pose.bones.size() != skeleton.bones.size()) return false;
    BonePose& b = pose.bones[bone];
    if (b.computed) return true;

    // Usual case: the parent is done already (or there is none).
    const uint16_t p = skeleton.parentOf(bone);
    if (p == kNoBone || p == bone) {
        finishRoot(b);
        b.computed = true;
        return true;
    }
    if (pose.bones[p].computed) {
        combineWithParent(b, pose.bones[p]);
        b.computed = true;
        return true;
    }

    // Otherwise walk up to the first computed ancestor (or a root) and come
    // back down. Each bone enters the chain once, so a loop of parent links
    // ends the walk: the link that closes it counts as no parent.
    pose.chain.clear();
    uint16_t cur = bone;
    for (;;) {
        pose.chain.push_back(cur);
        pose.bones[cur].onChain = true;
        const uint16_t up = skeleton.parentOf(cur);
        if (up == kNoBone || pose.bones[up].computed || pose.bones[up].onChain) break;
        cur = up;
    }
    for (auto it = pose.chain.rbegin(); it != pose.chain.rend(); ++it) {
        BonePose& c = pose.bones[*it];
        const uint16_t up = skeleton.parentOf(*it);
        if (up != kNoBone && pose.bones[up].computed)
            combineWithParent(c, pose.bones[up]);
        else
            finishRoot(c);
        c.computed = true;
        c.onChain = false;
    }
    pose.chain.clear();
    return true;
}

void solveTwoBoneIk(const AnimationSet& set, Pose& pose, const TwoBoneIk& ik) {
    const AnimationSkeleton& sk = set.skeleton;
    if (!sk.contains(ik.root) || sk.parentOf(ik.root) == kNoBone || !sk.contains(ik.upper) ||
        !sk.contains(ik.lower) || !sk.contains(ik.effector) || !sk.contains(ik.pole))
        return;
    updateWorldTransform(set, pose, ik.upper);
    updateWorldTransform(set, pose, ik.lower);
    BonePose& r = pose.bones[ik.root];
    BonePose& u = pose.bones[ik.upper];
    BonePose& l = pose.bones[ik.lower];
    BonePose& f = pose.bones[ik.effector];
    const BonePose& pole = pose.bones[ik.pole];

    const Vec3 d = f.translation - r.translation;
    const float dl = length(d);
    const Vec3 v = pole.translation - r.translation;
    Vec3 n = cross(v, d);
    Vec3 w = cross(n, d);
    if (ik.flags & 1) {
        n = -n;
        w = -w;
    }
    const float nl = length(n);
    const float wl = length(w);
    // A goal at the root, or a pole in line with the goal, leaves no plane to bend in.
    if (!(dl > 0) || !(nl > 0) || !(wl > 0) || !std::isfinite(dl * nl * wl)) return;

    Matrix4 frame;
    frame.setRow(0, d * (1.0f / dl), 0);
    frame.setRow(1, w * (1.0f / wl), 0);
    frame.setRow(2, n * (1.0f / nl), 0);
    frame.setRow(3, r.translation, 1);

    const Bone& upper = sk.bones[ik.upper];
    const Bone& lower = sk.bones[ik.lower];
    const float l1 = upper.length * u.scale.x;
    const float l2 = lower.length * l.scale.x;
    // A segment of zero length cannot bend: the chain then points straight at the goal.
    float cosA = dl * l1 != 0 ? 0.5f * (dl * dl + l1 * l1 - l2 * l2) / (dl * l1) : 1.0f;
    float cosB = l1 * l2 != 0 ? 0.5f * (l1 * l1 + l2 * l2 - dl * dl) / (l1 * l2) : -1.0f;
    cosA = clampUnit(cosA);
    cosB = clampUnit(cosB);
    const float sinA = std::sqrt(1 - cosA * cosA);
    const float sinB = std::sqrt(1 - cosB * cosB);

    const Vec3 axis{0, 0, -1};
    const Matrix4 ra = axisRotation(axis, sinA, cosA);
    const Matrix4 rb = axisRotation(axis, -sinB, -cosB);

    const Matrix4 mu = ra * frame;
    const Matrix4 upperWorld = Matrix4::scaling(u.scale) * mu;
    const Vec3 joint = transformPoint({l1, 0, 0}, mu);
    Matrix4 muJoint = mu;
    muJoint.setRow(3, joint, 1);
    const Matrix4 ml = rb * muJoint;
    const Matrix4 lowerWorld = Matrix4::scaling(l.scale) * ml;
    const Vec3 end = transformPoint({lower.length, 0, 0}, lowerWorld);
    if (!upperWorld.isFinite() || !lowerWorld.isFinite() || !std::isfinite(end.x + end.y + end.z)) return;

    u.world = upperWorld;
    u.translation = r.translation;
    u.rotation = quaternionFromMatrix(mu);
    l.world = lowerWorld;
    l.translation = joint;
    l.rotation = quaternionFromMatrix(ml);
    f.translation = end;
    f.world.setRow(3, end, f.world.m[3][3]);
    for (BonePose* b : {&u, &l}) {
        b->computed = true;
        b->rotationAbsolute = true;
        b->translationAbsolute = true;
    }
}

void applyBlendConstraint(const AnimationSet& set, Pose& pose, const BlendConstraint& c) {
    const AnimationSkeleton& sk = set.skeleton;
    if (!sk.contains(c.bone) || !sk.contains(c.source1) || !sk.contains(c.source2)) return;
    const uint16_t parent = sk.parentOf(c.bone);
    if (parent == kNoBone) return;
    updateWorldTransform(set, pose, c.source1);
    updateWorldTransform(set, pose, c.source2);
    updateWorldTransform(set, pose, parent);
    const BonePose& b1 = pose.bones[c.source1];
    const BonePose& b2 = pose.bones[c.source2];
    const BonePose& pa = pose.bones[parent];
    const Bone& bone = sk.bones[c.bone];

    const Vec3 t = c.flags & 1 ? lerp(b1.translation, b2.translation, c.translationWeight)
                               : transformPoint(bone.bindTranslation, pa.world);
    Quat q;
    if (c.flags & 2) {
        const float wr = c.rotationWeight;
        q = {b1.rotation.x + wr * (b2.rotation.x - b1.rotation.x), b1.rotation.y + wr * (b2.rotation.y - b1.rotation.y),
             b1.rotation.z + wr * (b2.rotation.z - b1.rotation.z), b1.rotation.w + wr * (b2.rotation.w - b1.rotation.w)};
    } else {
        q = quaternionFollowedBy(bone.bindRotation, pa.rotation);
    }
    const Vec3 s = c.flags & 4 ? lerp(b1.scale, b2.scale, c.scaleWeight) : pa.scale;
    const Matrix4 world = composeTransform(s, q, t);
    if (!world.isFinite()) return;  // weights that are not numbers

    BonePose& a = pose.bones[c.bone];
    a.world = world;
    a.translation = t;
    a.rotation = q;
    a.scale = s;
    a.translationAbsolute = a.rotationAbsolute = a.scaleAbsolute = true;
    a.computed = true;
}

const std::vector<Matrix4>& computePose(const AnimationSet& set, Pose& pose, std::string_view name, float t) {
    applyAnimation(set, pose, set.findAnimation(name), t);
    const auto n = static_cast<uint16_t>(set.skeleton.bones.size());
    for (uint16_t i = 0; i < n; ++i) updateWorldTransform(set, pose, i);
    for (const IkEntry& e : set.skeleton.ikEntries) {
        if (e.kind == 0) {
            const TwoBoneIk ik = twoBoneIkOf(e);
            if (ik.subKind == 2) solveTwoBoneIk(set, pose, ik);
        } else if (e.kind == 1) {
            applyBlendConstraint(set, pose, blendConstraintOf(e));
        }
    }
    for (uint16_t i = 0; i < n; ++i) {
        updateWorldTransform(set, pose, i);
        pose.world[i] = pose.bones[i].world;
    }
    return pose.world;
}

std::map<uint16_t, Matrix4> skinMatrices(const ModelSkeleton& model, const std::map<uint16_t, Matrix4>& bindWorld,
                                         const std::vector<Matrix4>& pose, const AnimationSet& set) {
    std::map<std::string_view, uint16_t> indexByName;
    const auto& names = set.skeleton.names;
    for (size_t i = 0; i < names.size(); ++i) indexByName.emplace(names[i], static_cast<uint16_t>(i));

    std::map<uint16_t, Matrix4> skin;
    for (const auto& [bone, bind] : bindWorld) {
        auto name = model.names.find(bone);
        if (name == model.names.end()) continue;
        auto match = indexByName.find(name->second);
        if (match == indexByName.end() || match->second >= pose.size()) continue;
        Matrix4 inverse;
        if (!invert(bind, inverse)) continue;
        skin[bone] = inverse * pose[match->second];
    }
    return skin;
}

}  // namespace tavox
