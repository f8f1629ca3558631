#pragma once
// Transform conventions and the small maths the skeleton code is built on.
//
// Matrices are 4 x 4 floats in row-major order and transform row vectors
// (p' = p * M), so the translation is the fourth row and A * B applies A
// first. Quaternions are (x, y, z, w). Euler angles (x, y, z) stand for
// Rx(x) * Ry(y) * Rz(z): about X first, then Y, then Z. Everything is
// computed in single precision.

#include <cstddef>
#include <cstdint>

namespace tavox {

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

struct Quat {
    float x = 0, y = 0, z = 0, w = 1;
};

struct Matrix4 {
    // m[row][column]; m[0][0] is _11, m[3][2] is _43.
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    static Matrix4 identity() { return Matrix4{}; }
    static Matrix4 zero();
    static Matrix4 scaling(const Vec3& s);
    static Matrix4 translation(const Vec3& t);
    // Row-major values _11, _12, ... _44.
    static Matrix4 fromRows(const float values[16]);

    float& at(int row, int column) { return m[row][column]; }
    float at(int row, int column) const { return m[row][column]; }
    // The 16 values row by row (_11, _12, ... _44), as a program's uniform
    // takes them: uploaded untransposed, the matrix is used in GLSL as `M * v`.
    const float* data() const { return &m[0][0]; }

    Vec3 row(int r) const { return {m[r][0], m[r][1], m[r][2]}; }
    Vec3 origin() const { return row(3); }
    void setRow(int r, const Vec3& v, float w) {
        m[r][0] = v.x;
        m[r][1] = v.y;
        m[r][2] = v.z;
        m[r][3] = w;
    }
    bool isFinite() const;
};

// a * b: a applied first, then b.
Matrix4 multiply(const Matrix4& a, const Matrix4& b);
inline Matrix4 operator*(const Matrix4& a, const Matrix4& b) { return multiply(a, b); }
// The inverse of a general matrix; false (and `out` untouched) when it is singular.
bool invert(const Matrix4& m, Matrix4& out);

// (p, 1) * M, divided by the resulting w when it is neither 1 nor 0.
inline Vec3 transformPoint(const Vec3& p, const Matrix4& m);
// R(q): the rotation matrix of a quaternion (not normalised first; the
// zero quaternion gives the identity).
inline Matrix4 rotationMatrix(const Quat& q);
// The quaternion of the rotation held by the first three rows of a matrix
// (taken as orthonormal).
Quat quaternionFromMatrix(const Matrix4& m);
// S(s) * R(q) * T(t): scale, then rotate, then translate.
inline Matrix4 composeTransform(const Vec3& s, const Quat& q, const Vec3& t);
// The sine and cosine of an angle (radians) in single precision, within
// one unit in the last place, at a fraction of the library's cost.
void sinCos(float angle, float& sine, float& cosine);
// sinCos of n angles, four at a time; the results equal sinCos's exactly.
void sinCosBatch(const float* angles, float* sines, float* cosines, size_t n);
// The quaternion of Rx(x) * Ry(y) * Rz(z), angles in radians.
Quat eulerToQuaternion(float x, float y, float z);
// The same from the sines and cosines of the half angles.
inline Quat quaternionFromHalfAngles(float sx, float cx, float sy, float cy, float sz, float cz) {
    return {cz * cy * sx - sz * sy * cx, cz * sy * cx + sz * cy * sx, sz * cy * cx - cz * sy * sx,
            cz * cy * cx + sz * sy * sx};
}
// The angles (radians) of a rotation built as Rx * Ry * Rz.
Vec3 matrixToEuler(const Matrix4& m);
// q1 followed by q2: the Hamilton product q2 (x) q1, whose matrix is R(q1) * R(q2).
inline Quat quaternionFollowedBy(const Quat& q1, const Quat& q2);
// A rotation about a unit axis given by the sine and cosine of its angle.
Matrix4 axisRotation(const Vec3& axis, float sine, float cosine);

// A matrix taken apart: translation (fourth row), scale (lengths of the
// first three rows), rotation (those rows normalised) and the Euler angles
// in degrees of the matrix as it is (scale included).
struct Decomposition {
    Vec3 translation;
    Vec3 scale{1, 1, 1};
    Quat rotation;
    Vec3 eulerDegrees;
};
// A mirrored matrix (negative determinant) gets a negative x scale, so that
// composeTransform rebuilds it; a row of zero length gives scale 0 on that
// axis and the identity rotation.
Decomposition decomposeMatrix(const Matrix4& m);

inline constexpr float kDegreesPerRadian = 57.29578f;
inline constexpr float kRadiansPerDegree = 0.017453292f;

// Vector helpers.
inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator-(const Vec3& a) { return {-a.x, -a.y, -a.z}; }
inline float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float length(const Vec3& v);

// --- The helpers used on every bone of every pose, inline -------------------

inline Vec3 transformPoint(const Vec3& p, const Matrix4& m) {
    Vec3 r{p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
           p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
           p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
    const float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    if (w != 1.0f && w != 0.0f) r = r * (1.0f / w);
    return r;
}

inline Matrix4 rotationMatrix(const Quat& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    Matrix4 r;
    r.m[0][0] = 1 - 2 * (y * y + z * z);
    r.m[0][1] = 2 * (x * y + z * w);
    r.m[0][2] = 2 * (x * z - y * w);
    r.m[1][0] = 2 * (x * y - z * w);
    r.m[1][1] = 1 - 2 * (x * x + z * z);
    r.m[1][2] = 2 * (y * z + x * w);
    r.m[2][0] = 2 * (x * z + y * w);
    r.m[2][1] = 2 * (y * z - x * w);
    r.m[2][2] = 1 - 2 * (x * x + y * y);
    return r;
}

inline Matrix4 composeTransform(const Vec3& s, const Quat& q, const Vec3& t) {
    Matrix4 r = rotationMatrix(q);
    for (int j = 0; j < 3; ++j) {
        r.m[0][j] *= s.x;
        r.m[1][j] *= s.y;
        r.m[2][j] *= s.z;
    }
    r.setRow(3, t, 1);
    return r;
}

inline Quat quaternionFollowedBy(const Quat& q1, const Quat& q2) {
    // Hamilton product a (x) b with a = q2, b = q1.
    const Quat& a = q2;
    const Quat& b = q1;
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

}  // namespace tavox
