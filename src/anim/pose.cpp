#include "anim/pose.h"

#include <algorithm>
#include <cmath>


namespace tavox {

namespace {

float clampUnit(float v) { return std::fmin(std::fmax(v, -1.0f), 1.0f); }  // NaN gives -1

Vec3 lerp(const Vec3& a, const Vec3& b, float w) { return a + (b - a) * w; }

SampleKey sampleKey(const SharedVector<float>& values, const Key& k) {
    SampleKey s;
    s.time = static_cast<float>(k.time);
    s.valid = k.valueIndex < values.size();
    s.value = s.valid ? values[k.valueIndex] : 0.0f;
    s.tangent = k.tangentIndex >= 0 && static_cast<size_t>(k.tangentIndex) < values.size() ? values[k.tangentIndex] : 0.0f;
    return s;
}

// The keys of a track as the sampler reads them: prepared ones, or looked up as they are read.
struct PreparedKeys {
    const SampleKey* k;
    float time(size_t i) const { return k[i].time; }
    SampleKey at(size_t i) const { return k[i]; }
};
struct RawKeys {
    const Key* k;
    const SharedVector<float>& values;
    float time(size_t i) const { return static_cast<float>(k[i].time); }
    SampleKey at(size_t i) const { return sampleKey(values, k[i]); }
};

// The index of the key that ends the segment holding t' (>= 1), or 0 when
// t' lies after the last key.
template <class Keys>
size_t findSegment(const Track& track, const Keys& keys, size_t n, float t, SegmentCache*& cache) {
    if (track.ascendingTimes) {
        const size_t g = cache ? cache->end : 0;
        if (g >= 1 && g + 1 < n && t > keys.time(g) && t <= keys.time(g + 1)) return g + 1;  // playing on
        size_t lo = 1, hi = n;  // the first key after key 0 whose time is at or after t'
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (keys.time(mid) < t) lo = mid + 1;
            else hi = mid;
        }
        return lo == n ? 0 : lo;
    }
    cache = nullptr;  // the quick test above holds for ascending times only
    size_t p = 1;
    while (p < n && !(t <= keys.time(p))) ++p;
    return p == n ? 0 : p;
}

// The axis value of one track at t', or false when it has none. `cache`
// (optional) holds the segment found last time and is checked first.
bool evaluateTrack(const Animation& a, size_t trackIndex, float t, float& out, SegmentCache* cache) {
    if (cache && cache->end && t <= cache->t1 && ((cache->flags & kSegmentFirst) || t > cache->t0)) {
        if (!(cache->flags & kSegmentValid)) return false;
        const float s =
            cache->t1 != cache->t0 ? (t - cache->t0) / (cache->t1 - cache->t0) : (t < cache->t0 ? 0.0f : 1.0f);
        out = hermite(cache->y0, cache->m0, cache->y1, cache->m1, s);
        return true;
    }
    const Track& track = a.tracks[trackIndex];
    const size_t n = track.keys.size();
    if (n < 2 || t != t) return false;
    // The segment ends at the first key after key 0 whose time is at or
    // after t'; its start is the key before that one.
    SampleKey h, e;
    size_t p;
    if (!a.samples.empty()) {
        const PreparedKeys keys{a.samples.data() + track.firstSample};
        p = findSegment(track, keys, n, t, cache);
        if (p == 0) return false;
        h = keys.at(p - 1);
        e = keys.at(p);
    } else {
        const RawKeys keys{track.keys.data(), a.values};
        p = findSegment(track, keys, n, t, cache);
        if (p == 0) return false;
        h = keys.at(p - 1);
        e = keys.at(p);
    }
    if (cache) {
        *cache = SegmentCache{h.time, e.time, h.value, h.tangent, e.value, e.tangent, static_cast<uint32_t>(p),
                              (p == 1 ? kSegmentFirst : 0u) | (h.valid && e.valid ? kSegmentValid : 0u)};
    }
    if (!h.valid || !e.valid) return false;
    // Keys at the same time make a step: the later key's value from that time on.
    const float s = e.time != h.time ? (t - h.time) / (e.time - h.time) : (t < h.time ? 0.0f : 1.0f);
    out = hermite(h.value, h.tangent, e.value, e.tangent, s);
    return true;
}

// Evaluates the x, y and z tracks of one component (0 translation, 1
// rotation, 2 scale) of a bone at the wrapped time t'. Axes that produce a
// value overwrite out[axis] and OR their track's absolute flag into
// `absolute`; true when at least one did. An axis produces no value when its
// track has fewer than two keys, when t' lies after its last key, or when a
// key's value index lies outside the value table (a tangent index outside it
// counts as no tangent).
bool evaluateComponent(const Animation& animation, const BoneTracks& tracks, int component, float t, float out[3],
                       bool& absolute, SegmentCache* caches) {
    if (component < 0 || component > 2) return false;
    bool produced = false;
    for (int axis = 0; axis < 3; ++axis) {
        const int32_t index = tracks.track[component][axis];
        if (index < 0) continue;
        const auto i = static_cast<size_t>(index);
        if (evaluateTrack(animation, i, t, out[axis], caches ? caches + i : nullptr)) {
            absolute = absolute || animation.tracks[i].absolute;
            produced = true;
        }
    }
    return produced;
}

// Written with plain scalars rather than the Vec3/Quat helpers: this runs
// for every bone of every pose, and small vector temporaries made the
// compiler stall on reloading them. Same operations, same results.
void combineWithParent(BonePose& b, Matrix4& world, const BonePose& p, const Matrix4& parentWorld) {
    float tx = b.translation.x, ty = b.translation.y, tz = b.translation.z;
    if (!b.translationAbsolute) {
        const Vec3 moved = transformPoint(b.translation, parentWorld);
        tx = moved.x, ty = moved.y, tz = moved.z;
    }
    float qx = b.rotation.x, qy = b.rotation.y, qz = b.rotation.z, qw = b.rotation.w;
    if (!b.rotationAbsolute) {
        const Quat q = quaternionFollowedBy(b.rotation, p.rotation);
        qx = q.x, qy = q.y, qz = q.z, qw = q.w;
    }
    float sx = b.scale.x, sy = b.scale.y, sz = b.scale.z;
    if (!b.scaleAbsolute) sx *= p.scale.x, sy *= p.scale.y, sz *= p.scale.z;
    b.translation.x = tx, b.translation.y = ty, b.translation.z = tz;
    b.rotation.x = qx, b.rotation.y = qy, b.rotation.z = qz, b.rotation.w = qw;
    b.scale.x = sx, b.scale.y = sy, b.scale.z = sz;
    // composeTransform(S, Q, T), entry by entry.
    float (&m)[4][4] = world.m;
    m[0][0] = (1 - 2 * (qy * qy + qz * qz)) * sx;
    m[0][1] = (2 * (qx * qy + qz * qw)) * sx;
    m[0][2] = (2 * (qx * qz - qy * qw)) * sx;
    m[0][3] = 0;
    m[1][0] = (2 * (qx * qy - qz * qw)) * sy;
    m[1][1] = (1 - 2 * (qx * qx + qz * qz)) * sy;
    m[1][2] = (2 * (qy * qz + qx * qw)) * sy;
    m[1][3] = 0;
    m[2][0] = (2 * (qx * qz + qy * qw)) * sz;
    m[2][1] = (2 * (qy * qz - qx * qw)) * sz;
    m[2][2] = (1 - 2 * (qx * qx + qy * qy)) * sz;
    m[2][3] = 0;
    m[3][0] = tx, m[3][1] = ty, m[3][2] = tz, m[3][3] = 1;
}

// A root's local matrix is its world matrix: the bind matrix, or the
// animated transform. (Bones with a parent never need their local matrix.)
void finishRoot(const BonePose& b, Matrix4& world, const Bone& bone) {
    world = b.composeLocal ? composeTransform(b.scale, b.rotation, b.translation) : bone.bindMatrix;
}

}  // namespace

void Pose::prepare(const AnimationSet& set) {
    const size_t n = set.skeleton.bones.size();
    if (bones.size() != n) bones.resize(n);
    if (world.size() != n) world.resize(n);
    if (chain.capacity() < n) chain.reserve(n);
    if (rotated.capacity() < n) rotated.reserve(n);
    if (halfAngles.size() < 3 * n) {
        halfAngles.resize(3 * n);
        sines.resize(3 * n);
        cosines.resize(3 * n);
    }
    size_t tracks = 0;
    for (const Animation& a : set.animations) tracks = std::max(tracks, a.tracks.size());
    if (segments.size() < tracks) segments.resize(tracks);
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

void applyAnimation(const AnimationSet& set, Pose& pose, int index, float t) {
    pose.prepare(set);
    const auto& bones = set.skeleton.bones;
    const size_t n = bones.size();
    for (size_t i = 0; i < n; ++i) {
        const Bone& bone = bones[i];
        BonePose& b = pose.bones[i];
        b.translation = bone.bindTranslation;
        b.scale = bone.bindScale;
        b.eulerDegrees = bone.bindEulerDegrees;
        b.rotation = bone.bindRotation;
        b.rotationAbsolute = b.scaleAbsolute = b.translationAbsolute = false;
        b.computed = false;
        b.composeLocal = false;
        b.onChain = false;
    }
    if (index < 0 || static_cast<size_t>(index) >= set.animations.size()) return;

    const Animation& a = set.animations[static_cast<size_t>(index)];
    const float tw = wrapTime(t, a.duration);
    SegmentCache* caches = nullptr;
    if (a.id != 0) {
        caches = pose.segments.data();
        if (pose.cachedAnimation != a.id) {
            std::fill(pose.segments.begin(), pose.segments.begin() + static_cast<ptrdiff_t>(a.tracks.size()),
                      SegmentCache{});
            pose.cachedAnimation = a.id;
        }
    }

    // Sample the tracks, collecting the rotations to convert.
    pose.rotated.clear();
    for (const BoneTracks& tracks : a.boneTracks) {
        if (tracks.bone >= n) continue;
        BonePose& b = pose.bones[tracks.bone];
        float v[3];
        v[0] = b.translation.x, v[1] = b.translation.y, v[2] = b.translation.z;
        if (evaluateComponent(a, tracks, kTranslation, tw, v, b.translationAbsolute, caches))
            b.translation = {v[0], v[1], v[2]};
        v[0] = b.scale.x, v[1] = b.scale.y, v[2] = b.scale.z;
        if (evaluateComponent(a, tracks, kScale, tw, v, b.scaleAbsolute, caches)) b.scale = {v[0], v[1], v[2]};
        v[0] = b.eulerDegrees.x, v[1] = b.eulerDegrees.y, v[2] = b.eulerDegrees.z;
        if (evaluateComponent(a, tracks, kRotation, tw, v, b.rotationAbsolute, caches)) {
            b.eulerDegrees = {v[0], v[1], v[2]};
            pose.rotated.push_back(tracks.bone);
        }
        b.composeLocal = true;
    }

    // Euler degrees to quaternions, the sines and cosines all in one go
    // (exactly what eulerToQuaternion gives).
    const size_t m = pose.rotated.size();
    for (size_t j = 0; j < m; ++j) {
        const Vec3& e = pose.bones[pose.rotated[j]].eulerDegrees;
        pose.halfAngles[3 * j] = (e.x * kRadiansPerDegree) * 0.5f;
        pose.halfAngles[3 * j + 1] = (e.y * kRadiansPerDegree) * 0.5f;
        pose.halfAngles[3 * j + 2] = (e.z * kRadiansPerDegree) * 0.5f;
    }
    sinCosBatch(pose.halfAngles.data(), pose.sines.data(), pose.cosines.data(), 3 * m);
    for (size_t j = 0; j < m; ++j) {
        const float* sn = pose.sines.data() + 3 * j;
        const float* cs = pose.cosines.data() + 3 * j;
        pose.bones[pose.rotated[j]].rotation = quaternionFromHalfAngles(sn[0], cs[0], sn[1], cs[1], sn[2], cs[2]);
    }
}

namespace {

// updateWorldTransform for a bone that is in the skeleton and not computed
// yet, when its parent is not computed either.
void updateWithAncestors(const AnimationSkeleton& skeleton, Pose& pose, uint16_t bone);

// The usual case, kept small enough to inline: the parent is done already
// (or there is none).
inline void updateBone(const AnimationSkeleton& skeleton, Pose& pose, uint16_t bone) {
    BonePose& b = pose.bones[bone];
    if (b.computed) return;
    const uint16_t p = skeleton.parentOf(bone);
    if (p == kNoBone || p == bone) {
        finishRoot(b, pose.world[bone], skeleton.bones[bone]);
        b.computed = true;
    } else if (pose.bones[p].computed) {
        combineWithParent(b, pose.world[bone], pose.bones[p], pose.world[p]);
        b.computed = true;
    } else {
        updateWithAncestors(skeleton, pose, bone);
    }
}

void updateWithAncestors(const AnimationSkeleton& skeleton, Pose& pose, uint16_t bone) {
    // Walk up to the first computed ancestor (or a root) and come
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
            combineWithParent(c, pose.world[*it], pose.bones[up], pose.world[up]);
        else
            finishRoot(c, pose.world[*it], skeleton.bones[*it]);
        c.computed = true;
        c.onChain = false;
    }
    pose.chain.clear();
}

}  // namespace

bool updateWorldTransform(const AnimationSet& set, Pose& pose, uint16_t bone) {
    const AnimationSkeleton& skeleton = set.skeleton;
    if (!skeleton.contains(bone) || pose.bones.size() != skeleton.bones.size()) return false;
    updateBone(skeleton, pose, bone);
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

    pose.world[ik.upper] = upperWorld;
    u.translation = r.translation;
    u.rotation = quaternionFromMatrix(mu);
    pose.world[ik.lower] = lowerWorld;
    l.translation = joint;
    l.rotation = quaternionFromMatrix(ml);
    f.translation = end;
    Matrix4& effectorWorld = pose.world[ik.effector];
    effectorWorld.setRow(3, end, effectorWorld.m[3][3]);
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
                               : transformPoint(bone.bindTranslation, pose.world[parent]);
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
    pose.world[c.bone] = world;
    a.translation = t;
    a.rotation = q;
    a.scale = s;
    a.translationAbsolute = a.rotationAbsolute = a.scaleAbsolute = true;
    a.computed = true;
}

const std::vector<Matrix4>& computePose(const AnimationSet& set, Pose& pose, std::string_view name, float t) {
    applyAnimation(set, pose, set.findAnimation(name), t);
    const auto n = static_cast<uint16_t>(set.skeleton.bones.size());
    for (uint16_t i = 0; i < n; ++i) updateBone(set.skeleton, pose, i);
    for (const IkEntry& e : set.skeleton.ikEntries) {
        if (e.kind == 0) {
            const TwoBoneIk ik = twoBoneIkOf(e);
            if (ik.subKind == 2) solveTwoBoneIk(set, pose, ik);
        } else if (e.kind == 1) {
            applyBlendConstraint(set, pose, blendConstraintOf(e));
        }
    }
    // Every bone is computed by now (the constraints only ever mark bones
    // computed), so the world matrices are final.
    return pose.world;
}

}  // namespace tavox
