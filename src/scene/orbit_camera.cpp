/*
 * Turns pointer and wheel input into a yaw, a pitch and a distance about a target, from which the
 * view and projection matrices are built on each call. A drag measures from the pointer that the
 * last press or drag stored, so a press has to open every drag. Framing depends on the stored view
 * size, so setSize comes before frame.
 */
#include "scene/orbit_camera.h"

#include <algorithm>
#include <cmath>

#include "scene/bounding_sphere.h"
#include "scene/lh_matrices.h"

namespace tavox {

namespace {
// Keeps the low 16 bits and reads them as signed: 65535 becomes -1, a pointer just left of the
// view.
int32_t widen(int v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
float clampDistance(float d) { return std::clamp(d, OrbitCamera::kMinDistance, OrbitCamera::kMaxDistance); }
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
        const int32_t dy = ny - lastY;
        const float factor = 1.0f + static_cast<float>(std::abs(dy)) / kDragPixels;
        // Dividing on the way up makes equal drags cancel: 200 pixels down take 2.0 to 2.2, and
        // 200 up bring it back.
        distance = clampDistance(dy >= 0 ? distance * factor : distance / factor);
    } else {
        yaw -= static_cast<float>(nx - lastX);
        pitch -= static_cast<float>(ny - lastY);
    }
    lastX = nx;
    lastY = ny;
}

void OrbitCamera::wheel(float delta) {
    // A NaN would pass through the clamp and stay in the distance for good.
    if (!std::isfinite(delta)) return;
    distance = clampDistance(distance * std::pow(kWheelFactor, -delta / static_cast<float>(kWheelNotch)));
}

void OrbitCamera::frame(const BoundingSphere& sphere) {
    target = sphere.centre;
    distance = clampDistance(framingDistance(sphere.radius));
}

void OrbitCamera::takePose(const OrbitCamera& other) {
    yaw = other.yaw;
    pitch = other.pitch;
    distance = other.distance;
    target = other.target;
}

void OrbitCamera::setSize(int w, int h) {
    width = w > 0 ? static_cast<uint32_t>(w) : 0;
    height = h > 0 ? static_cast<uint32_t>(h) : 0;
}

float OrbitCamera::aspect() const {
    // A zero width would give an infinite x scale; it draws nothing either way.
    if (width == 0 || height == 0) return 1.0f;
    return static_cast<float>(width) / static_cast<float>(height);
}

float OrbitCamera::framingDistance(float radius) const {
    const float halfTan = std::tan(kFieldOfView / 2);
    // The horizontal half angle is the narrower one in a view narrower than tall.
    const float half = std::atan(halfTan * std::min(1.0f, aspect()));
    // The sine, not the tangent, because the view's edge rays touch the sphere's side: radius 1 in
    // a square view gives 1 / sin(22.5 degrees), about 2.61.
    return radius / std::sin(half);
}

Matrix4 OrbitCamera::viewMatrix() const {
    return Matrix4::translation(-target) * yawPitchRoll(yaw * kRadiansPerDegree, pitch * kRadiansPerDegree, 0) *
           Matrix4::translation({0, 0, distance});
}

Matrix4 OrbitCamera::projectionMatrix() const { return perspectiveFovLH(kFieldOfView, aspect(), kNear, kFar); }

}  // namespace tavox
