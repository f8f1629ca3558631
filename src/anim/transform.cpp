#include "anim/transform.h"

#include <cmath>

namespace tavox {

Matrix4 Matrix4::zero() {
    Matrix4 r;
    for (auto& row : r.m)
        for (float& v : row) v = 0;
    return r;
}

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

Matrix4 multiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 r;
    for (int i = 0; i < 4; ++i) {
        const float a0 = a.m[i][0], a1 = a.m[i][1], a2 = a.m[i][2], a3 = a.m[i][3];
        for (int j = 0; j < 4; ++j) r.m[i][j] = a0 * b.m[0][j] + a1 * b.m[1][j] + a2 * b.m[2][j] + a3 * b.m[3][j];
    }
    return r;
}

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
    const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    if (det == 0 || !std::isfinite(det)) return false;
    Matrix4 r;
    for (int i = 0; i < 16; ++i) r.m[i / 4][i % 4] = static_cast<float>(inv[i] / det);
    if (!r.isFinite()) return false;
    out = r;
    return true;
}

Vec3 transformPoint(const Vec3& p, const Matrix4& m) {
    Vec3 r{p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
           p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
           p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
    const float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    if (w != 1.0f && w != 0.0f) r = r * (1.0f / w);
    return r;
}

Matrix4 rotationMatrix(const Quat& q) {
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
    if (!(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w))) return Quat{};
    return q;
}

Matrix4 composeTransform(const Vec3& s, const Quat& q, const Vec3& t) {
    Matrix4 r = rotationMatrix(q);
    for (int j = 0; j < 3; ++j) {
        r.m[0][j] *= s.x;
        r.m[1][j] *= s.y;
        r.m[2][j] *= s.z;
    }
    r.setRow(3, t, 1);
    return r;
}

Quat eulerToQuaternion(float x, float y, float z) {
    float sx, cx, sy, cy, sz, cz;
    sx = std::sin(x * 0.5f);
    cx = std::cos(x * 0.5f);
    sy = std::sin(y * 0.5f);
    cy = std::cos(y * 0.5f);
    sz = std::sin(z * 0.5f);
    cz = std::cos(z * 0.5f);
    return {cz * cy * sx - sz * sy * cx, cz * sy * cx + sz * cy * sx, sz * cy * cx - cz * sy * sx,
            cz * cy * cx + sz * sy * sx};
}

Vec3 matrixToEuler(const Matrix4& mat) {
    const auto& m = mat.m;
    constexpr float kHalfPi = 1.57079632679489661923f;
    if (m[0][2] >= 1.0f) return {0.0f, -kHalfPi, std::atan2(-m[1][0], -m[2][0])};
    if (m[0][2] <= -1.0f) return {0.0f, kHalfPi, -std::atan2(m[1][0], m[2][0])};
    return {std::atan2(m[1][2], m[2][2]), std::asin(-m[0][2]), std::atan2(m[0][1], m[0][0])};
}

Quat quaternionFollowedBy(const Quat& q1, const Quat& q2) {
    // Hamilton product a (x) b with a = q2, b = q1.
    const Quat& a = q2;
    const Quat& b = q1;
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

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
    if (dot(cross(rows[0], rows[1]), rows[2]) < 0) {
        scale[0] = -scale[0];
    }
    d.scale = {scale[0], scale[1], scale[2]};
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
