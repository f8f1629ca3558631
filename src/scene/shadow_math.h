#pragma once
// The numbers of the soft-shadow technique: the light of the shadow pass,
// the matrix that turns the light's clip space into shadow-map coordinates,
// and the jitter volume whose offsets spread the 16 shadow-map lookups.

#include <cstdint>
#include <functional>
#include <vector>

#include "anim/transform.h"

namespace tavox {

inline constexpr int kShadowMapSize = 1024;
inline constexpr int kJitterSize = 32;  // texels along each of the three sides
// Depth bias of the shadow pass, in depth units, and its slope factor.
inline constexpr float kShadowDepthBias = 0.0002f;
inline constexpr float kShadowSlopeBias = 2.0f;

// The light of the shadow pass for a camera view Vc: it sits at (0, 1, 0)
// of the view space and looks at the point of the world the camera turns
// about (`target`, the origin until the view is framed; it is where the
// translation of Vc puts the origin), up (0, 0, 1), with a perspective of
// pi/3, aspect 1, near 0.1 and far 100.
// Returns Vc * light view * light projection (clip depth 0..w).
Matrix4 shadowLightMatrix(const Matrix4& cameraView, const Vec3& target = {0, 0, 0});

// Maps the light's clip x and y from -1..1 to 0..1 with y downward, plus
// half a texel of the 1024-texel map:
// rows (0.5, 0, 0, 0), (0, -0.5, 0, 0), (0, 0, 1, 0), (0.50048828125, 0.50048828125, 0, 1).
Matrix4 shadowTextureBias();

// A generator of integers 0..32767 (the classic C library sequence with
// seed 1), so that the jitter volume is the same on every run.
class JitterRandom {
public:
    int operator()() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFF);
    }

private:
    uint32_t state_ = 1;
};

// Fills the 32 x 32 x 32 jitter volume: four bytes per texel in memory
// order b0..b3 (read as blue, green, red, alpha), texel (x, y, k) at
// rowPitch * y + slicePitch * k + 4 * x. `random` returns 0..32767.
void fillJitter(uint8_t* texels, size_t rowPitch, size_t slicePitch, const std::function<int()>& random);
// The whole volume, tightly packed (row pitch 128, slice pitch 4096).
std::vector<uint8_t> jitterVolume();

}  // namespace tavox
