// Taking matrices apart into glTF's translation, rotation and scale, in the
// mirrored space.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gltf/trs.h"

namespace tavox::gltf {
namespace {

// S * M * S with S = diag(1, 1, -1, 1).
Matrix4 mirrored(const Matrix4& m) {
    Matrix4 out = m;
    // Only entries with exactly one index equal to 2 change sign. m[3][2], the z translation,
    // flips, while m[2][2] is negated twice and so stays as it was.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if ((r == 2) != (c == 2)) out.m[r][c] = -out.m[r][c];
    return out;
}

void expectNear(const Matrix4& a, const Matrix4& b, float tolerance, const char* what) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << what << " [" << r << "][" << c << "]";
}

Matrix4 composeFloat(const Trs& t) {
    return composeTransform({t.s[0], t.s[1], t.s[2]}, {t.r[0], t.r[1], t.r[2], t.r[3]}, {t.t[0], t.t[1], t.t[2]});
}

// The rebuilt matrix is compared, not the separate parts, because a decomposition is not unique:
// the reflection in the scale (-1, 1, 1) can come back on another axis with a different rotation.
TEST(Trs, RebuildsTheMirroredMatrix) {
    const struct {
        const char* what;
        Vec3 scale, euler, translation;
    } cases[] = {
        {"identity", {1, 1, 1}, {0, 0, 0}, {0, 0, 0}},
        {"translation", {1, 1, 1}, {0, 0, 0}, {1, -2, 3}},
        {"about x", {1, 1, 1}, {0.7f, 0, 0}, {0, 0, 1}},
        {"about y", {1, 1, 1}, {0, -1.2f, 0}, {0, 0, 1}},
        {"about z", {1, 1, 1}, {0, 0, 2.5f}, {0, 0, 1}},
        {"everything", {2, 0.5f, 3}, {0.3f, -0.5f, 1.1f}, {0.25f, 1.5f, -4}},
        {"half turn", {1, 1, 1}, {3.14159265f, 0, 0}, {0, 0, 0}},
        {"mirrored", {-1, 1, 1}, {0.2f, 0.4f, 0.6f}, {1, 1, 1}},
    };
    for (const auto& c : cases) {
        const Matrix4 m = composeTransform(c.scale, eulerToQuaternion(c.euler.x, c.euler.y, c.euler.z), c.translation);
        const Trs trs = mirroredTrs(Matrix4d::of(m));
        const float n = std::sqrt(trs.r[0] * trs.r[0] + trs.r[1] * trs.r[1] + trs.r[2] * trs.r[2] + trs.r[3] * trs.r[3]);
        EXPECT_NEAR(n, 1.0f, 1e-6f) << c.what;
        // q and -q are the same rotation, so the sign is pinned by keeping r[3] at or above zero.
        // The half turn sits right at that boundary.
        EXPECT_GE(trs.r[3], 0.0f) << c.what;
        expectNear(composeFloat(trs), mirrored(m), 2e-6f, c.what);
        // Mirroring only negates z, and negation does not round, so this can be exact: 3 must give
        // -3.
        EXPECT_EQ(trs.t[2], -c.translation.z + 0.0f) << c.what;
    }
}

TEST(Trs, DegenerateMatricesGiveFiniteTransforms) {
    // A zero scale leaves one axis without a direction, yet the rotation must still rebuild the
    // matrix.
    Matrix4 flat = composeTransform({1, 0, 1}, eulerToQuaternion(0, 0, 0.5f), {1, 2, 3});  // y squashed
    Trs t = mirroredTrs(Matrix4d::of(flat));
    expectNear(composeFloat(t), mirrored(flat), 1e-6f, "zero y scale");
    EXPECT_EQ(t.s[1], 0.0f);

    Matrix4 broken;
    // One NaN entry must give the identity for the whole transform, not just for the part it
    // touches.
    broken.m[1][1] = std::numeric_limits<float>::quiet_NaN();
    t = mirroredTrs(Matrix4d::of(broken));
    EXPECT_TRUE(t.isIdentity());
    t = mirroredTrs(Matrix4d::of(Matrix4::zero()));
    for (float v : t.r) EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(t.r[3], 1.0f);
}

TEST(Trs, InverseAndMirroredAffine) {
    const Matrix4 m = composeTransform({2, 2, 2}, eulerToQuaternion(0.1f, 0.2f, 0.3f), {1, 2, 3});
    Matrix4d inverse;
    ASSERT_TRUE(invert(Matrix4d::of(m), inverse));
    const Matrix4d product = Matrix4d::of(m) * inverse;
    // This tolerance needs the double arithmetic of Matrix4d; floats would leave errors near 1e-7.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(product.m[r][c], r == c ? 1.0 : 0.0, 1e-12);
    EXPECT_FALSE(invert(Matrix4d::of(Matrix4::zero()), inverse));

    Matrix4 projective = m;
    projective.m[0][3] = 0.5f;  // a fourth column that is not (0, 0, 0, 1) becomes it
    float out[16];
    mirroredAffine(Matrix4d::of(projective), out);
    // Built from m and not from projective, so the 0.5 must be gone from the output.
    const Matrix4 expected = mirrored(m);
    // The output is row by row: k = 14 is m[3][2], the mirrored z translation, -3.
    for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(out[k], expected.m[k / 4][k % 4]) << k;
}

}  // namespace
}  // namespace tavox::gltf
