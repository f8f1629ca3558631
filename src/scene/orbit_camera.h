#pragma once
// The camera of the mesh, model and animation views: the model turns in
// front of it (yaw and pitch, one degree per pixel dragged) and moves along
// the view axis (right button, 1/1000 unit per pixel).

#include <cstdint>

#include "anim/transform.h"

namespace tavox {

struct OrbitCamera {
    static constexpr float kFieldOfView = 0.7853982f;  // pi / 4, vertical
    static constexpr float kNear = 0.1f;
    static constexpr float kFar = 100.0f;
    static constexpr float kRadiansPerDegree = 0.017453292f;

    uint32_t width = 0, height = 0;  // the view's size, copied on every projection update
    int32_t lastX = 0, lastY = 0;    // pointer at the previous press or drag
    int32_t curX = 0, curY = 0;      // pointer of the latest event
    float yaw = 0, pitch = 0;        // degrees
    float distance = 2.0f;

    // Pointer coordinates are taken as 16-bit signed values (what the
    // window system's events carry) and widened.
    void press(int x, int y);
    // buttons: 1 left, 2 right, 4 middle. The right button alone moves the
    // model away as the pointer goes down; anything else turns it.
    void drag(int x, int y, int buttons);
    // Stores a view size (negative sides count as 0).
    void setSize(int w, int h);

    // R * Translation(0, 0, distance), R the yaw-pitch-roll rotation (roll 0).
    Matrix4 viewMatrix() const;
    // Left-handed perspective: fov pi/4, aspect width / height (1 when the
    // height is 0), near 0.1, far 100; clip depth 0..w.
    Matrix4 projectionMatrix() const;
};

}  // namespace tavox
