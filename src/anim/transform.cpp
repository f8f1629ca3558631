/*
 * Builds, multiplies, inverts and decomposes 4x4 matrices and converts rotations between matrix,
 * quaternion and Euler form. Vectors are rows throughout: translation sits in row 3, and in a
 * product the left matrix acts first. Decomposition builds on the quaternion and Euler
 * conversions, while the single and batch sine routines share one kernel. Input without a usable
 * result is reported by invert as false, and by quaternionFromMatrix as a default quaternion.
 */
#include "anim/transform.h"

#include <cmath>
#include <cstring>

namespace tavox {

Matrix4 Matrix4::zero() {
    Matrix4 r;
    for (auto& row : r.m)
        for (float& v : row) v = 0;
    return r;
}

// Sets just the diagonal and relies on a default Matrix4 being the identity, as translation and
// axisRotation do for the elements they leave alone.
Matrix4 Matrix4::scaling(const Vec3& s) {
    Matrix4 r;
    r.m[0][0] = s.x;
    r.m[1][1] = s.y;
    r.m[2][2] = s.z;
    return r;
}

Matrix4 Matrix4::translation(const Vec3& t) {
    Matrix4 r;
    r.setRow(3, t, 1);
    return r;
}

// The values are in row-major order: values[6] lands in m[1][2].
Matrix4 Matrix4::fromRows(const float values[16]) {
    Matrix4 r;
    for (int i = 0; i < 16; ++i) r.m[i / 4][i % 4] = values[i];
    return r;
}

bool Matrix4::isFinite() const {
    for (const auto& row : m)
        for (float v : row)
            if (!std::isfinite(v)) return false;
    return true;
}

// The product applies a, then b: translation by (1, 0, 0) times scaling by 2 has its origin at x =
// 2. The result is built in a separate matrix, so the caller may assign it back to a or b.
Matrix4 multiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 r;
    for (int i = 0; i < 4; ++i) {
        const float a0 = a.m[i][0], a1 = a.m[i][1], a2 = a.m[i][2], a3 = a.m[i][3];
        for (int j = 0; j < 4; ++j) r.m[i][j] = a0 * b.m[0][j] + a1 * b.m[1][j] + a2 * b.m[2][j] + a3 * b.m[3][j];
    }
    return r;
}

// On failure out keeps its old value. It may be the same object as mat, since the input is copied
// first and out is written last.
bool invert(const Matrix4& mat, Matrix4& out) {
    // Cofactor expansion in double precision; the result is rounded once.
    double a[16];
    for (int i = 0; i < 16; ++i) a[i] = mat.m[i / 4][i % 4];
    double inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // inv holds the cofactors already transposed, so the determinant is row 0 of a times column 0
    // of inv, which is why the indices step by four.
    const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    if (det == 0 || !std::isfinite(det)) return false;
    Matrix4 r;
    for (int i = 0; i < 16; ++i) r.m[i / 4][i % 4] = static_cast<float>(inv[i] / det);
    // A nonzero determinant is not enough: scaling x by 1e-39 passes the test above, but its
    // inverse, 1e39, does not fit in a float.
    if (!r.isFinite()) return false;
    out = r;
    return true;
}



// Expects a pure rotation, with scale already divided out of the rows. Each branch solves for a
// component that is well away from zero and divides by four times it, so the other three stay
// accurate. A quarter turn about z has trace 1, so s = 2.828 and both w and z come out as 0.7071.
Quat quaternionFromMatrix(const Matrix4& mat) {
    const auto& m = mat.m;
    const float trace = m[0][0] + m[1][1] + m[2][2];
    Quat q;
    if (trace > 0) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;  // 4w
        q.w = 0.25f * s;
        q.x = (m[1][2] - m[2][1]) / s;
        q.y = (m[2][0] - m[0][2]) / s;
        q.z = (m[0][1] - m[1][0]) / s;
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        // A half turn about x has trace -1 and would make w zero; here s = 4 and x = 1.
        const float s = std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]) * 2.0f;  // 4x
        q.x = 0.25f * s;
        q.y = (m[0][1] + m[1][0]) / s;
        q.z = (m[0][2] + m[2][0]) / s;
        q.w = (m[1][2] - m[2][1]) / s;
    } else if (m[1][1] > m[2][2]) {
        const float s = std::sqrt(1.0f - m[0][0] + m[1][1] - m[2][2]) * 2.0f;  // 4y
        q.y = 0.25f * s;
        q.x = (m[0][1] + m[1][0]) / s;
        q.z = (m[1][2] + m[2][1]) / s;
        q.w = (m[2][0] - m[0][2]) / s;
    } else {
        const float s = std::sqrt(1.0f - m[0][0] - m[1][1] + m[2][2]) * 2.0f;  // 4z
        q.z = 0.25f * s;
        q.x = (m[0][2] + m[2][0]) / s;
        q.y = (m[1][2] + m[2][1]) / s;
        q.w = (m[0][1] - m[1][0]) / s;
    }
    // A NaN on the diagonal enters the square root of whichever branch runs, so it reaches the
    // result and is caught here.
    if (!(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w))) return Quat{};
    return q;
}


namespace {

// Angles up to this size are reduced exactly enough in single precision;
// larger ones (and values that are not numbers) go to the library.
constexpr float kReducibleAngle = 8192.0f;

using v4f = float __attribute__((vector_size(16)));
using v4i = int32_t __attribute__((vector_size(16)));

// This overload pair lets the kernel be written once for a single float and for four lanes.
inline int32_t toInt(float v) { return static_cast<int32_t>(v); }
inline v4i toInt(v4f v) { return __builtin_convertvector(v, v4i); }
template <class To, class From>
inline To bitCast(const From& v) {
    static_assert(sizeof(To) == sizeof(From));
    To out;
    std::memcpy(&out, &v, sizeof out);
    return out;
}

// sin and cos of x, |x| < kReducibleAngle, one float or four at a time with
// the very same operations: x = n * pi/2 + r with |r| <= pi/4 (pi/2 in three
// parts, so the reduction loses nothing), then the minimax polynomials of
// the Cephes library for sin and cos on that interval, and the quadrant of
// n picks and signs them. The results lie within one unit in the last place.
template <class F, class I>
inline void sinCosKernel(F x, F& sine, F& cosine) {
    const F k = x * 0.63661977236758134f;
    // From 2^23 to 2^24 floats are spaced exactly 1 apart, so adding 1.5 * 2^23 rounds k and
    // subtracting it again leaves the integer. The factor 1.5 keeps negative k in that range too.
    // Compiler options that let the two constants cancel would break this.
    const F n = (k + 12582912.0f) - 12582912.0f;  // k rounded to the nearest integer
    // The largest part has to be subtracted first. It has so few significant bits that n times it
    // is exact for every n the range limit allows, about 5215 at most.
    const F r = ((x - n * 1.5703125f) - n * 4.837512969970703125e-4f) - n * 7.54978995489188216e-8f;
    const F z = r * r;
    const F sr = ((-1.9515295891e-4f * z + 8.3321608736e-3f) * z - 1.6666654611e-1f) * z * r + r;
    const F cr = ((2.443315711809948e-5f * z - 1.388731625493765e-3f) * z + 4.166664568298827e-2f) * z * z -
                 0.5f * z + 1.0f;
    const I q = toInt(n);
    // Masks replace branches because the four lanes can lie in different quadrants.
    const I odd = -(q & 1);  // all bits set in odd quadrants
    const I sb = bitCast<I>(sr), cb = bitCast<I>(cr);
    const I a = (odd & cb) | (~odd & sb);  // sin(x) up to its sign
    const I b = (odd & sb) | (~odd & cb);  // cos(x) up to its sign
    // Bit 1 of the quadrant is moved to the float's sign bit. For x = 3, n is 2 and r is -0.1416,
    // so sr is about -0.1411 and flipping it gives sin(3) = 0.1411. The cosine uses q + 1 because
    // it is negative in quadrants 1 and 2.
    sine = bitCast<F>(a ^ ((q & 2) << 30));
    cosine = bitCast<F>(b ^ (((q + 1) & 2) << 30));
}

}  // namespace

// The comparison is false for NaN, which therefore takes the library path together with large
// angles.
void sinCos(float angle, float& sine, float& cosine) {
    if (std::fabs(angle) < kReducibleAngle) {
        sinCosKernel<float, int32_t>(angle, sine, cosine);
    } else {
        sine = std::sin(angle);
        cosine = std::cos(angle);
    }
}

// Whole groups of four go through the vector kernel and the rest one by one: n = 10 makes two
// groups and two single calls. The output arrays must not overlap angles, because the redo loop
// reads angles again after the results are stored.
void sinCosBatch(const float* angles, float* sines, float* cosines, size_t n) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        v4f x;
        std::memcpy(&x, angles + i, sizeof x);
        // Lanes outside the reducible range (or not numbers) compute 0 here
        // and are redone one by one.
        const v4f magnitude = bitCast<v4f>(bitCast<v4i>(x) & 0x7FFFFFFF);
        const v4i ok = magnitude < kReducibleAngle;
        // Clearing the rejected lanes keeps the kernel from converting a value to an integer that
        // cannot hold it.
        x = bitCast<v4f>(bitCast<v4i>(x) & ok);
        v4f s, c;
        sinCosKernel<v4f, v4i>(x, s, c);
        std::memcpy(sines + i, &s, sizeof s);
        std::memcpy(cosines + i, &c, sizeof c);
        // A true lane is -1, so the AND is -1 only if all four passed. One rejected lane sends the
        // whole group through sinCos, which also picks the right path for the others.
        if ((ok[0] & ok[1] & ok[2] & ok[3]) != -1)
            for (size_t j = i; j < i + 4; ++j) sinCos(angles[j], sines[j], cosines[j]);
    }
    for (; i < n; ++i) sinCos(angles[i], sines[i], cosines[i]);
}

// Takes radians; the halving is there because a quaternion stores the sine and cosine of half the
// turn.
Quat eulerToQuaternion(float x, float y, float z) {
    float sx, cx, sy, cy, sz, cz;
    sinCos(x * 0.5f, sx, cx);
    sinCos(y * 0.5f, sy, cy);
    sinCos(z * 0.5f, sz, cz);
    return quaternionFromHalfAngles(sx, cx, sy, cy, sz, cz);
}

Vec3 matrixToEuler(const Matrix4& mat) {
    const auto& m = mat.m;
    constexpr float kHalfPi = 1.57079632679489661923f;
    // m[0][2] is -sin(y). At y = ±90 degrees x and z turn about the same axis and only their
    // combination can be recovered, so x is set to 0 and z takes all of it. Testing with >= and <=
    // also keeps values rounded past 1 away from asin.
    if (m[0][2] >= 1.0f) return {0.0f, -kHalfPi, std::atan2(-m[1][0], -m[2][0])};
    if (m[0][2] <= -1.0f) return {0.0f, kHalfPi, -std::atan2(m[1][0], m[2][0])};
    return {std::atan2(m[1][2], m[2][2]), std::asin(-m[0][2]), std::atan2(m[0][1], m[0][0])};
}


// The axis must have unit length; s and c are the sine and cosine of the angle. For the z axis
// with s = 1 and c = 0, row 0 becomes (0, 1, 0), so x turns towards y.
Matrix4 axisRotation(const Vec3& a, float s, float c) {
    const float t = 1 - c;
    Matrix4 r;
    r.m[0][0] = c + t * a.x * a.x;
    r.m[0][1] = t * a.x * a.y + s * a.z;
    r.m[0][2] = t * a.x * a.z - s * a.y;
    r.m[1][0] = t * a.x * a.y - s * a.z;
    r.m[1][1] = c + t * a.y * a.y;
    r.m[1][2] = t * a.y * a.z + s * a.x;
    r.m[2][0] = t * a.x * a.z + s * a.y;
    r.m[2][1] = t * a.y * a.z - s * a.x;
    r.m[2][2] = c + t * a.z * a.z;
    return r;
}

float length(const Vec3& v) { return std::sqrt(dot(v, v)); }

Decomposition decomposeMatrix(const Matrix4& m) {
    Decomposition d;
    d.translation = m.origin();
    Vec3 rows[3] = {m.row(0), m.row(1), m.row(2)};
    float scale[3] = {length(rows[0]), length(rows[1]), length(rows[2])};
    // A negative triple product means the matrix mirrors, which no quaternion can express, so the
    // mirroring is moved into the x scale. Scaling by (1, 1, -1) yields scale (-1, 1, 1) and a
    // half turn about y, whose product is the same matrix.
    if (dot(cross(rows[0], rows[1]), rows[2]) < 0) {
        scale[0] = -scale[0];
    }
    d.scale = {scale[0], scale[1], scale[2]};
    // A zero or non-finite scale leaves no direction to normalise, so the rotation keeps its
    // default value.
    if (scale[0] != 0 && scale[1] != 0 && scale[2] != 0 && std::isfinite(scale[0]) && std::isfinite(scale[1]) &&
        std::isfinite(scale[2])) {
        Matrix4 r;
        for (int i = 0; i < 3; ++i) r.setRow(i, rows[i] * (1.0f / scale[i]), 0);
        d.rotation = quaternionFromMatrix(r);
    }
    const Vec3 e = matrixToEuler(m);
    d.eulerDegrees = {e.x * kDegreesPerRadian, e.y * kDegreesPerRadian, e.z * kDegreesPerRadian};
    return d;
}

}  // namespace tavox
