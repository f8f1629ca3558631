/*
 * Checks the matrix, quaternion and Euler angle functions against each other and against simple
 * reference rotations. Vectors are rows, so in a product the left matrix acts first. Round trips
 * test the conversions, while separate cases cover the inputs where a plain formula would divide
 * by zero or lose a degree of freedom. The last test compares sinCos and sinCosBatch with each
 * other bit by bit and with the standard library in double precision.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "anim_fixtures.h"

namespace tavox {
namespace {

using test::expectNear;

constexpr float kPi = 3.14159265f;

// Sets only the four entries that turn, relying on a default Matrix4 being the identity. A
// positive angle turns y towards z.
Matrix4 rotationX(float t) {
    Matrix4 m;
    m.m[1][1] = std::cos(t), m.m[1][2] = std::sin(t);
    m.m[2][1] = -std::sin(t), m.m[2][2] = std::cos(t);
    return m;
}
Matrix4 rotationY(float t) {
    Matrix4 m;
    m.m[0][0] = std::cos(t), m.m[0][2] = -std::sin(t);
    m.m[2][0] = std::sin(t), m.m[2][2] = std::cos(t);
    return m;
}
Matrix4 rotationZ(float t) {
    Matrix4 m;
    m.m[0][0] = std::cos(t), m.m[0][1] = std::sin(t);
    m.m[1][0] = -std::sin(t), m.m[1][1] = std::cos(t);
    return m;
}

TEST(Transform, DecomposingTheIdentity) {
    const Decomposition d = decomposeMatrix(Matrix4::identity());
    expectNear(d.translation, {0, 0, 0});
    expectNear(d.scale, {1, 1, 1});
    EXPECT_FLOAT_EQ(d.rotation.w, 1);
    EXPECT_FLOAT_EQ(d.rotation.x, 0);
    expectNear(d.eulerDegrees, {0, 0, 0});
}

TEST(Transform, EulerAnglesRoundTripThroughQuaternionAndMatrix) {
    // Three different angles, with y inside a quarter turn either way, so the same triple can be
    // expected back.
    const Quat q = eulerToQuaternion(0.3f, -0.5f, 1.1f);
    // R(q) is Rx * Ry * Rz: X first.
    expectNear(rotationMatrix(q), rotationX(0.3f) * rotationY(-0.5f) * rotationZ(1.1f));
    expectNear(matrixToEuler(rotationMatrix(q)), {0.3f, -0.5f, 1.1f});
}

TEST(Transform, MatrixToEulerAtTheGimbalLimits) {
    Matrix4 m = rotationY(-kPi / 2);
    // Set to exactly 1, since the rounded sine may fall just short of the limit. There x and z
    // turn about the same axis, so x is fixed at 0.
    m.m[0][2] = 1.0f;
    const Vec3 up = matrixToEuler(m);
    EXPECT_FLOAT_EQ(up.y, -kPi / 2);
    EXPECT_EQ(up.x, 0);
    m = rotationY(kPi / 2);
    m.m[0][2] = -1.0f;
    const Vec3 down = matrixToEuler(m);
    EXPECT_FLOAT_EQ(down.y, kPi / 2);
    EXPECT_EQ(down.x, 0);
}

TEST(Transform, QuaternionProductMatchesMatrixProduct) {
    const Quat a = eulerToQuaternion(0.4f, 0.1f, -0.7f);
    const Quat b = eulerToQuaternion(-1.2f, 0.9f, 0.3f);
    expectNear(rotationMatrix(quaternionFollowedBy(a, b)), rotationMatrix(a) * rotationMatrix(b));
}

TEST(Transform, ComposeThenDecomposeGivesThePartsBack) {
    const Quat q = eulerToQuaternion(0.2f, 0.4f, -0.6f);
    const Matrix4 m = composeTransform({2, 3, 4}, q, {5, 6, 7});
    // Scale first, then rotation, then translation.
    expectNear(transformPoint({1, 0, 0}, m), Vec3{5, 6, 7} + rotationMatrix(q).row(0) * 2);
    const Decomposition d = decomposeMatrix(m);
    expectNear(d.translation, {5, 6, 7});
    expectNear(d.scale, {2, 3, 4});
    expectNear(composeTransform(d.scale, d.rotation, d.translation), m, 1e-4f);
}

TEST(Transform, MirroredAndDegenerateMatricesDecomposeSafely) {
    const Matrix4 mirrored = composeTransform({-1, 2, 1}, eulerToQuaternion(0.5f, 0, 0.2f), {1, 2, 3});
    const Decomposition d = decomposeMatrix(mirrored);
    // A rotation cannot mirror, so the reflection has to go into the scale, here on x.
    EXPECT_LT(d.scale.x, 0);
    expectNear(composeTransform(d.scale, d.rotation, d.translation), mirrored, 1e-5f);

    Matrix4 flat;
    // A zero row has no direction; dividing it by its length would bring NaN into the rotation.
    flat.setRow(1, {0, 0, 0}, 0);
    const Decomposition f = decomposeMatrix(flat);
    EXPECT_EQ(f.scale.y, 0);
    EXPECT_TRUE(composeTransform(f.scale, f.rotation, f.translation).isFinite());
}

TEST(Transform, InverseOfARegularMatrixAndRefusalOfASingularOne) {
    const Matrix4 m = composeTransform({2, 1, 0.5f}, eulerToQuaternion(0.3f, 0.2f, 0.1f), {1, -2, 3});
    Matrix4 inverse;
    ASSERT_TRUE(invert(m, inverse));
    expectNear(m * inverse, Matrix4::identity());
    EXPECT_FALSE(invert(Matrix4::zero(), inverse));
}

TEST(Transform, ZeroQuaternionGivesTheIdentityRotation) {
    // Blending q and -q halfway gives this quaternion, and it has no length to normalise by.
    expectNear(rotationMatrix(Quat{0, 0, 0, 0}), Matrix4::identity());
}

}  // namespace
}  // namespace tavox

namespace tavox {
namespace {

TEST(Transform, SinCosIsWithinAUnitInTheLastPlace) {
    std::vector<float> angles;
    // Steps of 0.00731 cover -1462 to 1462 radians, more than 230 turns each way. The values added
    // next include a NaN, both zeros and much larger angles.
    for (int i = -200000; i <= 200000; ++i) angles.push_back(static_cast<float>(i) * 0.00731f);
    angles.insert(angles.end(), {1e5f, -3e9f, std::numeric_limits<float>::quiet_NaN(), 8191.9f, 8192.0f, 0.0f, -0.0f});
    std::vector<float> s(angles.size()), c(angles.size());
    sinCosBatch(angles.data(), s.data(), c.data(), angles.size());
    for (size_t i = 0; i < angles.size(); ++i) {
        const float a = angles[i];
        float ss, cc;
        sinCos(a, ss, cc);
        // The batch gives exactly what one angle at a time gives.
        EXPECT_EQ(std::memcmp(&ss, &s[i], 4), 0) << a;
        EXPECT_EQ(std::memcmp(&cc, &c[i], 4), 0) << a;
        // NaN fails every ordered comparison, so it has to leave the loop before the error bounds.
        if (std::isnan(a)) {
            EXPECT_TRUE(std::isnan(ss) && std::isnan(cc));
            continue;
        }
        const double ls = std::sin(static_cast<double>(a)), lc = std::cos(static_cast<double>(a));
        // The bound is relative, about 2^-23, with a floor of 1e-9 near the zeros. The floor takes
        // over once the exact value is below about 0.0083.
        EXPECT_LE(std::fabs(ss - ls), std::max(std::fabs(ls) * 1.2e-7, 1e-9)) << a;
        EXPECT_LE(std::fabs(cc - lc), std::max(std::fabs(lc) * 1.2e-7, 1e-9)) << a;
    }
}

}  // namespace
}  // namespace tavox
