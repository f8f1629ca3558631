#include "scene/lh_matrices.h"

#include <cmath>

#include "anim/transform.h"

namespace tavox {

namespace {
Vec3f normalizedOf(const Vec3f& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (l == 0) return v;
    return {v.x / l, v.y / l, v.z / l};
}
Vec3f crossOf(const Vec3f& a, const Vec3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dotOf(const Vec3f& a, const Vec3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
}  // namespace

Mat4 perspectiveFovLH(float fovY, float aspect, float zn, float zf) {
    const float yScale = 1.0f / std::tan(fovY / 2);
    const float xScale = yScale / aspect;
    Mat4 r;
    r.m.fill(0);
    r.at(0, 0) = xScale;
    r.at(1, 1) = yScale;
    r.at(2, 2) = zf / (zf - zn);
    r.at(2, 3) = 1;
    r.at(3, 2) = -zn * zf / (zf - zn);
    return r;
}

Mat4 lookAtLH(const Vec3f& eye, const Vec3f& at, const Vec3f& up) {
    const Vec3f z = normalizedOf({at.x - eye.x, at.y - eye.y, at.z - eye.z});
    const Vec3f x = normalizedOf(crossOf(up, z));
    const Vec3f y = crossOf(z, x);
    Mat4 r;
    r.at(0, 0) = x.x, r.at(0, 1) = y.x, r.at(0, 2) = z.x;
    r.at(1, 0) = x.y, r.at(1, 1) = y.y, r.at(1, 2) = z.y;
    r.at(2, 0) = x.z, r.at(2, 1) = y.z, r.at(2, 2) = z.z;
    r.at(3, 0) = -dotOf(x, eye);
    r.at(3, 1) = -dotOf(y, eye);
    r.at(3, 2) = -dotOf(z, eye);
    return r;
}

Mat4 rotationX(float a) {
    Mat4 r;
    const float c = std::cos(a), s = std::sin(a);
    r.at(1, 1) = c, r.at(1, 2) = s;
    r.at(2, 1) = -s, r.at(2, 2) = c;
    return r;
}

Mat4 rotationY(float a) {
    Mat4 r;
    const float c = std::cos(a), s = std::sin(a);
    r.at(0, 0) = c, r.at(0, 2) = -s;
    r.at(2, 0) = s, r.at(2, 2) = c;
    return r;
}

Mat4 rotationZ(float a) {
    Mat4 r;
    const float c = std::cos(a), s = std::sin(a);
    r.at(0, 0) = c, r.at(0, 1) = s;
    r.at(1, 0) = -s, r.at(1, 1) = c;
    return r;
}

Mat4 yawPitchRoll(float yaw, float pitch, float roll) { return rotationZ(roll) * rotationX(pitch) * rotationY(yaw); }

Mat4 transposed(const Mat4& m) {
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.at(i, j) = m.at(j, i);
    return r;
}

bool inverted(const Mat4& m, Mat4& out) {
    Matrix4 a, inverse;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) a.m[i][j] = m.at(i, j);
    if (!invert(a, inverse)) return false;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out.at(i, j) = inverse.m[i][j];
    return true;
}

Vec3f transformed(const Vec3f& p, const Mat4& m) {
    float v[4];
    for (int j = 0; j < 4; ++j) v[j] = p.x * m.at(0, j) + p.y * m.at(1, j) + p.z * m.at(2, j) + m.at(3, j);
    if (v[3] != 0 && v[3] != 1) return {v[0] / v[3], v[1] / v[3], v[2] / v[3]};
    return {v[0], v[1], v[2]};
}

}  // namespace tavox
