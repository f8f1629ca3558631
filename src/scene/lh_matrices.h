#pragma once
// The matrix helpers of the 3D views, in the convention of the game's data
// (Matrix4: row vectors, left-handed, clip depth 0..w): perspective,
// orthographic and look-at projections, the yaw-pitch-roll rotation, the
// transpose, and the step that hands a projection to OpenGL.

#include "anim/transform.h"

namespace tavox {

// Left-handed perspective with a vertical field of view (radians).
Matrix4 perspectiveFovLH(float fovY, float aspect, float zn, float zf);
// Left-handed orthographic projection of a w x h box, depth zn..zf to 0..1.
Matrix4 orthoLH(float w, float h, float zn, float zf);
// Left-handed look-at: the camera at `eye` looking at `at`, `up` upward.
Matrix4 lookAtLH(const Vec3& eye, const Vec3& at, const Vec3& up);
// Roll about z first, then pitch about x, then yaw about y (radians):
// Rz(roll) * Rx(pitch) * Ry(yaw).
Matrix4 yawPitchRoll(float yaw, float pitch, float roll);
Matrix4 rotationX(float angle);
Matrix4 rotationY(float angle);
Matrix4 rotationZ(float angle);
Matrix4 transposed(const Matrix4& m);
// Maps clip depth 0..w (the convention above) to OpenGL's -w..w; appended
// to a projection before it is handed to a program.
Matrix4 depthToGL();

}  // namespace tavox
