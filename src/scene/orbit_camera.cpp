#include "scene/orbit_camera.h"

#include "scene/lh_matrices.h"

namespace tavox {

namespace {
int32_t widen(int v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
}  // namespace

void OrbitCamera::press(int x, int y) {
    lastX = curX = widen(x);
    lastY = curY = widen(y);
}

void OrbitCamera::drag(int x, int y, int buttons) {
    const int32_t nx = widen(x), ny = widen(y);
    curX = nx;
    curY = ny;
    if (buttons == 2) {
        distance += static_cast<float>(ny - lastY) / 1000.0f;
    } else {
        yaw -= static_cast<float>(nx - lastX);
        pitch -= static_cast<float>(ny - lastY);
    }
    lastX = nx;
    lastY = ny;
}

void OrbitCamera::setSize(int w, int h) {
    width = w > 0 ? static_cast<uint32_t>(w) : 0;
    height = h > 0 ? static_cast<uint32_t>(h) : 0;
}

Matrix4 OrbitCamera::viewMatrix() const {
    return yawPitchRoll(yaw * kRadiansPerDegree, pitch * kRadiansPerDegree, 0) * Matrix4::translation({0, 0, distance});
}

Matrix4 OrbitCamera::projectionMatrix() const {
    const float aspect = height == 0 ? 1.0f : static_cast<float>(width) / static_cast<float>(height);
    // A zero width would give an infinite x scale; it draws nothing either way.
    return perspectiveFovLH(kFieldOfView, aspect == 0 ? 1.0f : aspect, kNear, kFar);
}

}  // namespace tavox
