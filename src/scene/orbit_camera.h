#pragma once
// The camera of the mesh, model and animation views: the model turns in
// front of it about a target point (yaw and pitch, one degree per pixel
// dragged), and the camera comes closer or backs away from the target
// (right button or wheel) by a factor, so that a zoom is as quick near a
// small object as far from a large one. The views frame what they show
// with `frame` (their keys F and Home).

#include <cstdint>

#include "anim/transform.h"

namespace tavox {

struct BoundingSphere;

struct OrbitCamera {
    static constexpr float kFieldOfView = 0.7853982f;  // pi / 4, vertical
    static constexpr float kNear = 0.1f;
    static constexpr float kFar = 100.0f;
    static constexpr float kRadiansPerDegree = 0.017453292f;
    // The distance stays within these (the far plane is kFar).
    static constexpr float kMinDistance = 0.01f;
    static constexpr float kMaxDistance = 90.0f;
    // A right drag of d pixels down multiplies the distance by
    // 1 + d / kDragPixels; as many pixels up divide it by as much.
    static constexpr float kDragPixels = 2000.0f;
    // One wheel notch (kWheelNotch units of angle delta) divides (forward)
    // or multiplies (backward) the distance by kWheelFactor.
    static constexpr int kWheelNotch = 120;
    static constexpr float kWheelFactor = 1.2f;

    uint32_t width = 0, height = 0;  // the view's size, copied on every projection update
    int32_t lastX = 0, lastY = 0;    // pointer at the previous press or drag
    int32_t curX = 0, curY = 0;      // pointer of the latest event
    float yaw = 0, pitch = 0;        // degrees
    float distance = 2.0f;
    Vec3 target{0, 0, 0};            // the point turned about, in front of the camera

    // Pointer coordinates are taken as 16-bit signed values (what the
    // window system's events carry) and widened.
    void press(int x, int y);
    // buttons: 1 left, 2 right, 4 middle. The right button alone moves the
    // camera away as the pointer goes down (and closer as it goes up);
    // anything else turns the model.
    void drag(int x, int y, int buttons);
    // A wheel turn of `delta` angle units (120 a notch; high-resolution
    // wheels send parts of one): forward (positive) comes closer.
    void wheel(float delta);
    // Aims at the sphere's centre from just far enough for the whole sphere
    // to show across the narrower side of the view; the turn stays.
    void frame(const BoundingSphere& sphere);
    // Stores a view size (negative sides count as 0).
    void setSize(int w, int h);
    // Takes another camera's turn, distance and target (what the user set;
    // the view size and the pointer stay).
    void takePose(const OrbitCamera& other);

    // The distance at which a sphere of `radius` just fills the narrower
    // side of the view (not clamped).
    float framingDistance(float radius) const;
    // width / height as the projection uses it (1 for a zero side).
    float aspect() const;

    // Translation(-target) * R * Translation(0, 0, distance), R the
    // yaw-pitch-roll rotation (roll 0).
    Matrix4 viewMatrix() const;
    // Left-handed perspective: fov pi/4, aspect width / height (1 when the
    // height is 0), near 0.1, far 100; clip depth 0..w.
    Matrix4 projectionMatrix() const;
};

}  // namespace tavox
