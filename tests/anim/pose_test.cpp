/*
 * Checks posing, from stored animation data to skinning matrices. Tests that depend on byte order
 * describe a skeleton and its tracks, write them as an animation block in memory, read that back
 * with readSet and pass the set to computePose, so writer, reader and evaluator are checked as one
 * chain. A Pose takes the results and is overwritten when used again. Matrices act on row vectors:
 * a bone's world matrix is its local matrix times its parent's, with the translation in row 3. The
 * skinning tests combine those world matrices with a model's bind pose.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "anim/skin.h"
#include "anim_fixtures.h"

#include "support/counting_new.h"
#include "support/skin_reference.h"
#include "support/writer_helpers.h"

namespace tavox {
namespace {

using namespace test;
using writers::translation16;

class PoseModes : public BothModes {};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Stops at the first matrix holding a NaN or infinity. An empty list passes, so a test that
// depends on the number of bones must check the size itself.
bool allFinite(const std::vector<Matrix4>& world) {
    for (const Matrix4& m : world)
        if (!m.isFinite()) return false;
    return true;
}

// One root bone whose x translation runs through the given keys.
AnimationSet oneCurve(EndianMode mode, const std::vector<CurveKey>& keys, uint16_t duration = 100,
                      uint8_t component = 0, uint8_t axis = 0) {
    SkeletonDesc s;
    s.bones = {makeBone("root", kNoBone)};
    // Value table and track list start empty; addCurve fills them from the keys. Component 0 is
    // translation, 1 rotation and 2 scale, and axes 0 to 2 are x to z.
    AnimationDesc a{"curve", duration, {}, {}};
    writers::addCurve(a, 0, component, axis, keys);
    return readSet(mode, writers::writeEma(mode, EmaDesc{s, {a}}));
}

// The root has no parent, so its world x equals the local value the curve gives. The float is
// copied out before the local Pose is destroyed.
float xAt(const AnimationSet& set, float t) {
    Pose pose;
    return computePose(set, pose, "curve", t)[0].m[3][0];
}

TEST_P(PoseModes, HermiteCurvesThroughTheirKeys) {
    const EndianMode mode = GetParam();
    const AnimationSet plain = oneCurve(mode, {{0, 0}, {10, 10}});
    EXPECT_FLOAT_EQ(xAt(plain, 5), 5);
    // At u = 0.25 without tangents the curve gives 10 * (3u^2 - 2u^3) = 10 * (0.1875 - 0.03125) =
    // 1.5625. A straight line would give 2.5; the midpoint above cannot tell the two apart.
    EXPECT_FLOAT_EQ(xAt(plain, 2.5f), 1.5625f);
    // The last key's own time still belongs to the curve.
    EXPECT_FLOAT_EQ(xAt(plain, 10), 10);
    EXPECT_FLOAT_EQ(xAt(plain, 12), 0);  // after the last key: the bind value
    // Duration 10, t = 9.5: t' = -0.5, the first segment extended backwards.
    const AnimationSet wrapped = oneCurve(mode, {{0, 0}, {10, 10}}, 10);
    // Here u = -0.5 / 10 = -0.05, so the value is 10 * (3 * 0.0025 + 2 * 0.000125) = 0.0775. The
    // second check states that number apart from the library's hermite.
    EXPECT_NEAR(xAt(wrapped, 9.5f), hermite(0, 0, 10, 0, -0.05f), 1e-6f);
    EXPECT_NEAR(xAt(wrapped, 9.5f), 0.0775f, 1e-6f);
    const AnimationSet tangents = oneCurve(mode, {{0, 0, 10.0f}, {10, 10, 10.0f}});
    EXPECT_FLOAT_EQ(xAt(tangents, 2.5f), 2.5f);
    // One key makes no segment, so its value 7 is not used even at its own time and the bind value
    // 0 stays.
    const AnimationSet single = oneCurve(mode, {{0, 7}});
    EXPECT_FLOAT_EQ(xAt(single, 0), 0);
}

// Longer times drop whole durations (37.5 - 30 = 7.5), while 9.5 of 10 becomes -0.5, just before
// the start of the loop. Negative times pass through. A zero duration, NaN and infinity give 0, so
// a curve is not evaluated at a time that is not finite.
TEST(Pose, WrapTime) {
    EXPECT_FLOAT_EQ(wrapTime(3.5f, 10), 3.5f);
    EXPECT_FLOAT_EQ(wrapTime(10.5f, 10), 0.5f);
    EXPECT_FLOAT_EQ(wrapTime(9.5f, 10), -0.5f);
    EXPECT_FLOAT_EQ(wrapTime(37.5f, 30), 7.5f);
    EXPECT_FLOAT_EQ(wrapTime(-2.5f, 10), -2.5f);
    EXPECT_EQ(wrapTime(5, 0), 0);
    EXPECT_EQ(wrapTime(kNaN, 10), 0);
    EXPECT_EQ(wrapTime(std::numeric_limits<float>::infinity(), 10), 0);
    EXPECT_TRUE(std::isfinite(wrapTime(3e38f, 7)));
}

TEST_P(PoseModes, RotationTracksRebuildTheQuaternionFromAllThreeAngles) {
    const EndianMode mode = GetParam();
    SkeletonDesc s;
    // Bind: rotated 30 degrees about y.
    const float c = std::cos(0.5235988f), sn = std::sin(0.5235988f);
    s.bones = {makeBone("root", kNoBone, {c, 0, -sn, 0, 0, 1, 0, 0, sn, 0, c, 0, 0, 0, 0, 1}),
               makeBone("turn", kNoBone)};
    AnimationDesc a{"spin", 100, {}, {}};
    // The 30 degrees about y must come from the decomposed bind matrix. Dropping the axes that
    // have no track would give {90, 0, 0}.
    writers::addCurve(a, 0, 1, 0, {{0, 90}, {10, 90}});   // x only
    writers::addCurve(a, 1, 1, 2, {{0, 90}, {10, 90}});   // z by 90 degrees
    const AnimationSet set = readSet(mode, writers::writeEma(mode, EmaDesc{s, {a}}));
    Pose pose;
    const auto& world = computePose(set, pose, "spin", 5);
    expectNear(pose.bones[0].eulerDegrees, {90, 30, 0}, 1e-3f);
    // Track values are degrees, eulerToQuaternion takes radians.
    const Quat q = eulerToQuaternion(90 * kRadiansPerDegree, 30 * kRadiansPerDegree, 0);
    expectNear(world[0], rotationMatrix(q), 1e-5f);
    // The x axis turned into +y.
    expectNear(transformPoint({1, 0, 0}, world[1]), {0, 1, 0}, 1e-6f);
}

TEST_P(PoseModes, BindPoseIsTheProductOfBindMatrices) {
    const EndianMode mode = GetParam();
    SkeletonDesc s;
    const Quat q = eulerToQuaternion(0.3f, 0.2f, 0.9f);
    Matrix4 turn = composeTransform({1, 1, 1}, q, {0, 2, 0});
    writers::Matrix16 turn16;
    // Matrix16 is the matrix flattened row by row: i = 13 is m[3][1], the y translation.
    for (int i = 0; i < 16; ++i) turn16[i] = turn.m[i / 4][i % 4];
    s.bones = {makeBone("root", kNoBone, translation16(1, 0, 0)), makeBone("a", 0, turn16),
               makeBone("b", 1, translation16(0, 0, 3))};
    AnimationDesc a{"move", 10, {}, {}};
    // This track must have no effect below. Time 4 lies between its keys, so if either name
    // selected the animation, bone 2 would get a local x of 5.
    writers::addCurve(a, 2, 0, 0, {{0, 5}, {10, 5}});
    const AnimationSet set = readSet(mode, writers::writeEma(mode, EmaDesc{s, {a}}));
    Pose pose;
    for (const char* name : {"Ref. pose", "no such animation"}) {
        const auto& world = computePose(set, pose, name, 4);
        const Matrix4 b0 = Matrix4::translation({1, 0, 0});
        expectNear(world[0], b0);
        expectNear(world[1], turn * b0);
        expectNear(world[2], Matrix4::translation({0, 0, 3}) * turn * b0, 1e-5f);
    }
}

TEST_P(PoseModes, AbsoluteTranslationAndUnshearedScale) {
    const EndianMode mode = GetParam();
    SkeletonDesc s;
    // Parent: scale (2, 1, 1), then 90 degrees about z, then (5, 0, 0).
    const Matrix4 parent = composeTransform({2, 1, 1}, eulerToQuaternion(0, 0, 1.5707964f), {5, 0, 0});
    writers::Matrix16 p16;
    for (int i = 0; i < 16; ++i) p16[i] = parent.m[i / 4][i % 4];
    s.bones = {makeBone("parent", kNoBone, p16), makeBone("child", 0, translation16(1, 0, 0)),
               makeBone("free", 0, translation16(1, 0, 0))};
    AnimationDesc a{"a", 10, {}, {}};
    // Only y has a track; x = 1 and z = 0 come from the bind pose. The absolute flag then makes
    // the whole vector a world position.
    writers::addCurve(a, 2, 0, 1, {{0, 3}, {10, 3}}, {.absolute = true});
    const AnimationSet set = readSet(mode, writers::writeEma(mode, EmaDesc{s, {a}}));
    Pose pose;
    const auto& world = computePose(set, pose, "a", 5);
    // The child's world scale is the parent's times its own, without shear.
    expectNear(pose.bones[1].scale, {2, 1, 1});
    // A scale followed by a rotation keeps the rows at right angles; shear would make this product
    // differ from zero.
    EXPECT_NEAR(dot(world[1].row(0), world[1].row(1)), 0, 1e-5f);
    // The local offset (1, 0, 0) is scaled to (2, 0, 0), turned to (0, 2, 0) and moved to (5, 2,
    // 0).
    expectNear(world[1].origin(), {5, 2, 0}, 1e-5f);
    // An absolute translation is the world translation; the rotation still combines.
    expectNear(world[2].origin(), {1, 3, 0}, 1e-5f);
    expectNear(world[2].row(0), {0, 2, 0}, 1e-5f);
}

// R at the origin (child of a base bone), U and L of length 1, the goal F
// and the pole P placed by their bind matrices.
AnimationSet ikChain(EndianMode mode, uint8_t flags, Vec3 goal, Vec3 pole, float upper = 1, float lower = 1) {
    SkeletonDesc s;
    // F and P hang under the base, outside the chain R, U, L, so moving the chain does not move
    // its own goal. L's bind offset stays 1 whatever the segment lengths are.
    s.bones = {makeBone("base", kNoBone),
               makeBone("R", 0),
               makeBone("U", 1, writers::kIdentity16, upper),
               makeBone("L", 2, translation16(1, 0, 0), lower),
               makeBone("F", 0, translation16(goal.x, goal.y, goal.z)),
               makeBone("P", 0, translation16(pole.x, pole.y, pole.z)),
               makeBone("hand", 4, translation16(0, 0.5f, 0))};
    // The numbers are positions in the bone list: root 1, upper 2, lower 3, effector 4 and pole 5.
    // The payload is built in the file's byte order, hence the mode.
    s.ikEntries = {writers::twoBoneIk(mode, flags, 1, 2, 3, 4, 5)};
    return readSet(mode, writers::writeEma(mode, EmaDesc{s, {}}));
}

TEST_P(PoseModes, TwoBoneIkBendsTowardOrAwayFromThePole) {
    const EndianMode mode = GetParam();
    // Two segments of 1 and a goal 1.5 away form an isosceles triangle, so the joint sits over the
    // middle, at x = 0.75 and height sqrt(1 - 0.5625).
    const float h = std::sqrt(1 - 0.75f * 0.75f);  // 0.6614
    for (uint8_t flags : {0, 1}) {
        const AnimationSet set = ikChain(mode, flags, {1.5f, 0, 0}, {0.5f, 1, 0});
        Pose pose;
        const auto& world = computePose(set, pose, "Ref. pose", 0);
        // The pole lies at positive y, so flag 0 bends the joint up and flag 1 bends it down.
        const float side = flags ? -h : h;
        expectNear(world[2].origin(), {0, 0, 0});
        expectNear(world[2].row(0), {0.75f, side, 0}, 1e-5f);
        expectNear(world[3].origin(), {0.75f, side, 0}, 1e-5f);
        expectNear(world[3].row(0), {0.75f, -side, 0}, 1e-5f);
        expectNear(world[4].origin(), {1.5f, 0, 0}, 1e-5f);  // the chain ends at the goal
        expectNear(world[6].origin(), {1.5f, 0.5f, 0}, 1e-5f);  // F's child is not recomputed
        // L holds world values after solving. The flags mark them as such, so that they are not
        // combined with the parent a second time.
        EXPECT_TRUE(pose.bones[3].rotationAbsolute && pose.bones[3].translationAbsolute);
    }
}

TEST_P(PoseModes, TwoBoneIkOutOfReachStretchesTowardTheGoal) {
    const EndianMode mode = GetParam();
    // The goal is 3 away and the segments reach 2, so the chain lies straight along +y with its
    // joint at 1.
    const AnimationSet set = ikChain(mode, 0, {0, 3, 0}, {1, 1, 0});
    Pose pose;
    const auto& world = computePose(set, pose, "Ref. pose", 0);
    expectNear(world[3].origin(), {0, 1, 0}, 1e-5f);
    // F itself is moved from y = 3 to the chain's end, short of the goal.
    expectNear(world[4].origin(), {0, 2, 0}, 1e-5f);
    expectNear(world[6].origin(), {0, 3.5f, 0}, 1e-5f);  // F's child stays where F was
}

TEST_P(PoseModes, DegenerateChainsNeverPutNaNIntoThePose) {
    const EndianMode mode = GetParam();
    // Each case removes a length or direction that solving the triangle depends on. Only finite
    // results are asked for, not a particular pose.
    struct Case {
        Vec3 goal, pole;
        float upper, lower;
    } cases[] = {
        {{0, 0, 0}, {0.5f, 1, 0}, 1, 1},  // goal at the root
        {{2, 0, 0}, {4, 0, 0}, 1, 1},     // pole in line with the goal
        {{1, 1, 0}, {0, 1, 0}, 0, 1},     // zero upper segment
        {{1, 1, 0}, {0, 1, 0}, 1, 0},     // zero lower segment
        {{1, 1, 0}, {0, 1, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        const AnimationSet set = ikChain(mode, 0, c.goal, c.pole, c.upper, c.lower);
        Pose pose;
        EXPECT_TRUE(allFinite(computePose(set, pose, "Ref. pose", 0)));
    }
}

AnimationSet blendSet(EndianMode mode, uint8_t flags, float wt, float wr, float ws) {
    SkeletonDesc s;
    s.bones = {makeBone("base", kNoBone, translation16(0, 0, 1)),
               makeBone("A", 0, translation16(2, 0, 0)),
               makeBone("B1", kNoBone, translation16(0, 4, 0)),
               makeBone("B2", kNoBone, translation16(0, 8, 0))};
    // Bone 1 is constrained to sources 2 and 3, and each weight counts towards the second source.
    // The tests use flags 2 for rotation alone and 5 for translation with scale.
    s.ikEntries = {writers::blendConstraint(mode, flags, 1, 2, 3, wt, wr, ws)};
    AnimationDesc a{"blend", 10, {}, {}};
    // The same turn about z written as 90 and as 450 degrees: q and -q.
    writers::addCurve(a, 2, 1, 2, {{0, 90}, {10, 90}});
    // The half angles are 45 and 225 degrees, so sine and cosine both change sign and the result
    // is -q. Reducing 450 to 90 degrees would lose this case.
    writers::addCurve(a, 3, 1, 2, {{0, 450}, {10, 450}});
    writers::addCurve(a, 3, 2, 0, {{0, 3}, {10, 3}});
    return readSet(mode, writers::writeEma(mode, EmaDesc{s, {a}}));
}

TEST_P(PoseModes, BlendConstraintMixesItsSources) {
    const EndianMode mode = GetParam();
    Pose pose;
    // Rotation halfway between q and -q: the zero quaternion, the identity rotation.
    const AnimationSet opposite = blendSet(mode, 2, 0, 0.5f, 0);
    const auto& w1 = computePose(opposite, pose, "blend", 5);
    // This refers into the pose, so it has to be checked before the pose is used again below.
    const Quat& q = pose.bones[1].rotation;
    // A plain weighted sum is expected, without first flipping one quaternion to the nearer sign:
    // 0.5q + 0.5(-q) = 0.
    EXPECT_NEAR(std::fabs(q.x) + std::fabs(q.y) + std::fabs(q.z) + std::fabs(q.w), 0, 1e-6f);
    expectNear(w1[1], Matrix4::translation({2, 0, 1}), 1e-6f);

    // Translation and scale blended, rotation from the bind pose under the parent.
    const AnimationSet mixed = blendSet(mode, 5, 0.25f, 0, 0.5f);
    const auto& w2 = computePose(mixed, pose, "blend", 5);
    // The blend is made in world space: 4 + 0.25 * (8 - 4) = 5, and the base's z = 1 no longer
    // counts. Scale x is 1 + 0.5 * (3 - 1) = 2.
    expectNear(w2[1].origin(), {0, 5, 0}, 1e-5f);
    expectNear(pose.bones[1].scale, {2, 1, 1}, 1e-5f);
    expectNear(w2[1].row(0), {2, 0, 0}, 1e-5f);
}

TEST_P(PoseModes, BrokenTracksLeaveTheBindValue) {
    const EndianMode mode = GetParam();
    SkeletonDesc s;
    s.bones = {makeBone("root", kNoBone, translation16(1, 2, 3))};
    AnimationDesc a{"broken", 0, {4, 5}, {}};
    writers::TrackDesc outside;  // a value index past the table
    // Keys are {time, value index, tangent index}, and the value table is {4, 5}. One bad index
    // drops the whole track: the key at time 0 is good, yet x keeps its bind value 1.
    outside.keys = {{0, 0, 0}, {10, 99, 0}};
    writers::TrackDesc tangent;  // a tangent past the table counts as none
    tangent.axis = 1;
    tangent.keys = {{0, 0, 3}, {10, 1, 3}};
    writers::TrackDesc empty;  // no keys
    empty.axis = 2;
    a.tracks = {outside, tangent, empty};
    const AnimationSet set = readSet(mode, writers::writeEma(mode, EmaDesc{s, {a}}));
    Pose pose;
    // Duration 0: evaluated at time 0 whatever the time asked.
    const auto& world = computePose(set, pose, "broken", 7.5f);
    // Here y is 4, the tangent track's value at time 0; at the requested 7.5 it would lie between
    // 4 and 5.
    expectNear(world[0].origin(), {1, 4, 3});

    // Equal key times make a step, never a division by zero.
    const AnimationSet step = oneCurve(mode, {{5, 1}, {5, 2}, {5, 3}, {9, 4}});
    EXPECT_FLOAT_EQ(xAt(step, 5), 2);
    EXPECT_FLOAT_EQ(xAt(step, 4), 1);
    EXPECT_FLOAT_EQ(xAt(step, 9), 4);
}

TEST(Pose, LoopsOfParentsEndAndStayFinite) {
    // The set is filled by hand, so nothing decomposes the bind matrix and bindTranslation has to
    // be set along with it.
    AnimationSet set;
    // Bones 0, 1 and 2 form a loop, 3 is its own parent, 4 hangs under the loop and 5 names a
    // parent far beyond the six bones.
    const uint16_t parents[] = {2, 0, 1, 3, 1, 0xFFF0};
    for (uint16_t i = 0; i < 6; ++i) {
        Bone b;
        b.parent = parents[i];
        b.index = i;
        b.bindMatrix = Matrix4::translation({1, 0, 0});
        b.bindTranslation = {1, 0, 0};
        set.skeleton.bones.push_back(b);
        set.skeleton.names.push_back("b" + std::to_string(i));
    }
    Pose pose;
    const auto& world = computePose(set, pose, "", 0);
    ASSERT_EQ(world.size(), 6u);
    EXPECT_TRUE(allFinite(world));
    expectNear(world[5].origin(), {1, 0, 0});  // a parent outside the skeleton counts as none
    // Index 6 is one past the last bone and is refused by the return value.
    EXPECT_FALSE(updateWorldTransform(set, pose, 6));
}

TEST_P(PoseModes, PosingAgainAllocatesNothing) {
    const EndianMode mode = GetParam();
    const AnimationSet set = ikChain(mode, 0, {1.5f, 0, 0}, {0.5f, 1, 0});
    Pose pose;
    // The first call may allocate the pose's storage, so it stays outside the count. The chain
    // brings the IK solver into the measured calls.
    computePose(set, pose, "Ref. pose", 0);
    const test::Allocations a = test::measureAllocations([&] {
        for (int i = 0; i < 100; ++i) computePose(set, pose, "Ref. pose", static_cast<float>(i));
    });
    EXPECT_EQ(a.calls, 0u);
}

TEST_P(PoseModes, SkinMatricesMatchBonesByName) {
    const EndianMode mode = GetParam();
    SkeletonDesc animSkeleton;
    animSkeleton.bones = {makeBone("hip", kNoBone, translation16(0, 1, 0)), makeBone("leg", 0, translation16(0, -1, 0)),
                          makeBone("hip", kNoBone, translation16(9, 9, 9))};
    AnimationDesc a{"kick", 10, {}, {}};
    writers::addCurve(a, 1, 0, 0, {{0, 2}, {10, 2}});
    const AnimationSet set = readSet(mode, writers::writeEma(mode, EmaDesc{animSkeleton, {a}}));

    ModelSkeleton model;
    model.bones[0] = ModelBone{kNoBone, 0, Matrix4::translation({0, 1, 0})};
    model.bones[1] = ModelBone{0, 1, Matrix4::translation({0, -1, 0})};
    model.bones[2] = ModelBone{0, 2, Matrix4::zero()};       // singular: left out
    model.bones[3] = ModelBone{0, 3, Matrix4::identity()};   // no name: left out
    model.names = {{0, "hip"}, {1, "leg"}, {2, "leg"}};
    const auto bindWorld = model.bindWorldMatrices();
    Pose pose;
    const auto& world = computePose(set, pose, "kick", 5);
    const auto skin = skinMatrices(model, bindWorld, world, set);
    ASSERT_EQ(skin.size(), 2u);
    // A skin matrix takes the bind pose out and puts the animated pose in. The hip is posed where
    // it is bound, so nothing remains; the second "hip" at (9, 9, 9) would give a shift of (9, 8,
    // 9).
    expectNear(skin.at(0), Matrix4::identity());  // the lowest "hip" is used
    // The leg moved 2 along x from its bind place.
    expectNear(skin.at(1), Matrix4::translation({2, 0, 0}));
}

TEST_P(PoseModes, SkinPaletteIsBoundOnceAndFilledWithoutAllocating) {
    const EndianMode mode = GetParam();
    SkeletonDesc animSkeleton;
    animSkeleton.bones = {makeBone("hip", kNoBone, translation16(0, 1, 0)), makeBone("leg", 0, translation16(0, -1, 0))};
    AnimationDesc a{"kick", 10, {}, {}};
    writers::addCurve(a, 1, 0, 0, {{0, 0}, {10, 4}});
    const AnimationSet set = readSet(mode, writers::writeEma(mode, EmaDesc{animSkeleton, {a}}));

    // Bones left out (singular, unnamed) lie between bound ones.
    ModelSkeleton model;
    model.bones[0] = ModelBone{kNoBone, 0, Matrix4::translation({0, 1, 0})};
    model.bones[1] = ModelBone{0, 1, Matrix4::translation({0, -1, 0})};
    model.bones[2] = ModelBone{0, 2, Matrix4::zero()};
    model.bones[3] = ModelBone{0, 3, Matrix4::identity()};
    model.bones[4] = ModelBone{1, 4, Matrix4::translation({0.5f, 0, 0})};
    model.names = {{0, "hip"}, {1, "leg"}, {2, "leg"}, {4, "hip"}};
    const auto bindWorld = model.bindWorldMatrices();

    // Names are resolved here, once; fillSkinPalette gets only the binding and the world matrices.
    const SkinBinding binding = bindSkin(model, bindWorld, set.skeleton);
    ASSERT_EQ(binding.joints.size(), 3u);
    EXPECT_EQ(binding.joints[2].modelBone, 4);
    EXPECT_EQ(binding.joints[2].poseBone, 0);  // by name, not by number
    // The palette is indexed by model bone number, so it runs from 0 to 4 with the gaps at 2 and 3
    // included.
    EXPECT_EQ(binding.paletteSize, 5u);

    std::vector<Matrix4> palette;
    // Reset, first pose and first fill come before the measurement, so that the storage exists
    // when counting starts.
    resetSkinPalette(binding, palette);
    Pose pose;
    computePose(set, pose, "kick", 0);
    fillSkinPalette(binding, pose.world, palette);
    const Matrix4* const storage = palette.data();
    const Allocations fills = measureAllocations([&] {
        for (float t : {0.0f, 2.5f, 5.0f, 9.75f}) {
            const auto& world = computePose(set, pose, "kick", t);
            fillSkinPalette(binding, world, palette);
        }
    });
    EXPECT_EQ(fills.calls, 0u);
    EXPECT_EQ(palette.data(), storage);  // the parts keep reading the same matrices

    // The same matrices, bit for bit, as skinMatrices gives; the bones left
    // out read the identity.
    for (float t : {0.0f, 2.5f, 9.75f}) {
        const auto& world = computePose(set, pose, "kick", t);
        fillSkinPalette(binding, world, palette);
        const auto skin = skinMatrices(model, bindWorld, world, set);
        ASSERT_EQ(skin.size(), 3u);
        for (uint16_t bone = 0; bone < palette.size(); ++bone) {
            auto found = skin.find(bone);
            const Matrix4& want = found == skin.end() ? Matrix4::identity() : found->second;
            // Comparing bytes makes even 0 against -0 a difference, so a change in the order of
            // the arithmetic on one path can fail here.
            EXPECT_EQ(std::memcmp(palette[bone].data(), want.data(), sizeof(float) * 16), 0) << t << " " << bone;
        }
    }
}

// Without an instantiation the TEST_P bodies would not run. The name function must give a distinct
// name for each mode.
INSTANTIATE_TEST_SUITE_P(Modes, PoseModes, ::testing::ValuesIn(test::kBothModes),
                         [](const auto& info) { return test::modeName(info.param); });

}  // namespace
}  // namespace tavox
