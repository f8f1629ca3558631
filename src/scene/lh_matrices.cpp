/*
 * Builds camera, projection and rotation matrices for row vectors, so in a product the left factor
 * acts first and translation sits in row 3. Angles are in radians, and both projections give depth
 * 0 to 1 until depthToGL is appended.
 */
#include "scene/lh_matrices.h"

#include <cmath>

namespace tavox {

namespace {
Vec3 normalizedOf(const Vec3& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector has no direction and is returned as it is, avoiding a division by zero.
    if (l == 0) return v;
    return {v.x / l, v.y / l, v.z / l};
}
}  // namespace

Matrix4 perspectiveFovLH(float fovY, float aspect, float zn, float zf) {
    const float yScale = 1.0f / std::tan(fovY / 2);
    const float xScale = yScale / aspect;
    Matrix4 r = Matrix4::zero();
    r.at(0, 0) = xScale;
    r.at(1, 1) = yScale;
    r.at(2, 2) = zf / (zf - zn);
    // Copies the view-space z into w, so the later divide shrinks distant things.
    r.at(2, 3) = 1;
    // With zn = 1 and zf = 3 the terms are 1.5 and -1.5: z = 1 gives 0 / 1 = 0, z = 3 gives 3 / 3
    // = 1.
    r.at(3, 2) = -zn * zf / (zf - zn);
    return r;
}

Matrix4 orthoLH(float w, float h, float zn, float zf) {
    Matrix4 r;
    r.at(0, 0) = 2.0f / w;
    r.at(1, 1) = 2.0f / h;
    r.at(2, 2) = 1.0f / (zf - zn);
    r.at(3, 2) = zn / (zn - zf);
    return r;
}

Matrix4 lookAtLH(const Vec3& eye, const Vec3& at, const Vec3& up) {
    // Needs eye and at to differ and up not to be parallel to the line between them; otherwise an
    // axis stays zero and the matrix flattens the scene.
    const Vec3 z = normalizedOf(at - eye);
    const Vec3 x = normalizedOf(cross(up, z));
    const Vec3 y = cross(z, x);
    Matrix4 r;
    r.at(0, 0) = x.x, r.at(0, 1) = y.x, r.at(0, 2) = z.x;
    r.at(1, 0) = x.y, r.at(1, 1) = y.y, r.at(1, 2) = z.y;
    r.at(2, 0) = x.z, r.at(2, 1) = y.z, r.at(2, 2) = z.z;
    // These terms bring the eye itself to the origin.
    r.at(3, 0) = -dot(x, eye);
    r.at(3, 1) = -dot(y, eye);
    r.at(3, 2) = -dot(z, eye);
    return r;
}

Matrix4 rotationX(float a) {
    Matrix4 r;
    const float c = std::cos(a), s = std::sin(a);
    r.at(1, 1) = c, r.at(1, 2) = s;
    r.at(2, 1) = -s, r.at(2, 2) = c;
    return r;
}

Matrix4 rotationY(float a) {
    Matrix4 r;
    const float c = std::cos(a), s = std::sin(a);
    r.at(0, 0) = c, r.at(0, 2) = -s;
    r.at(2, 0) = s, r.at(2, 2) = c;
    return r;
}

Matrix4 rotationZ(float a) {
    Matrix4 r;
    const float c = std::cos(a), s = std::sin(a);
    r.at(0, 0) = c, r.at(0, 1) = s;
    r.at(1, 0) = -s, r.at(1, 1) = c;
    return r;
}

Matrix4 yawPitchRoll(float yaw, float pitch, float roll) {
    // Roll is applied first, then pitch, then yaw.
    return rotationZ(roll) * rotationX(pitch) * rotationY(yaw);
}

Matrix4 transposed(const Matrix4& m) {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.at(i, j) = m.at(j, i);
    return r;
}

Matrix4 depthToGL() {
    Matrix4 r;
    // Gives z' = 2z - w: with w = 4, depths 0, 2 and 4 become -4, 0 and 4.
    r.at(2, 2) = 2.0f;
    r.at(3, 2) = -1.0f;
    return r;
}

}  // namespace tavox
