#pragma once
// The matrix helpers of the 3D views, in the convention of the game's data
// (row vectors, left-handed, clip depth 0..w): perspective and look-at
// projections, the yaw-pitch-roll rotation, transpose and inverse.

#include "scene/gl_math.h"

namespace tavox {

struct Vec3f {
    float x = 0, y = 0, z = 0;
};

// Left-handed perspective with a vertical field of view (radians).
Mat4 perspectiveFovLH(float fovY, float aspect, float zn, float zf);
// Left-handed look-at: the camera at `eye` looking at `at`, `up` upward.
Mat4 lookAtLH(const Vec3f& eye, const Vec3f& at, const Vec3f& up);
// Roll about z first, then pitch about x, then yaw about y (radians):
// Rz(roll) * Rx(pitch) * Ry(yaw).
Mat4 yawPitchRoll(float yaw, float pitch, float roll);
Mat4 rotationX(float angle);
Mat4 rotationY(float angle);
Mat4 rotationZ(float angle);
Mat4 transposed(const Mat4& m);
// The inverse of a general matrix; false (and `out` untouched) when it is singular.
bool inverted(const Mat4& m, Mat4& out);
// The point (x, y, z, 1) times m, divided by w when w is neither 0 nor 1.
Vec3f transformed(const Vec3f& p, const Mat4& m);

}  // namespace tavox
