/*
 * Builds the light's matrix for the shadow pass, the bias that turns its clip space into map
 * coordinates, and the volume of random disc offsets for soft lookups. The matrices are for row
 * vectors, so products apply from left to right and the bias goes after the light matrix. The
 * volume depends on the order in which random numbers are drawn, so reordering the loops or draws
 * changes its bytes.
 */
#include "scene/shadow_math.h"

#include <cmath>

#include "scene/lh_matrices.h"

namespace tavox {

Matrix4 shadowLightMatrix(const Matrix4& cameraView, const Vec3& target) {
    // The light is fixed in view space, so the world target must go through the camera before the
    // light can aim at it.
    const Vec3 at = transformPoint(target, cameraView);
    const Matrix4 lightView = lookAtLH({0, 1, 0}, at, {0, 0, 1});
    const Matrix4 lightProjection = perspectiveFovLH(1.0471976f, 1.0f, 0.1f, 100.0f);
    return cameraView * lightView * lightProjection;
}

Matrix4 shadowTextureBias() {
    Matrix4 a;
    a.at(0, 0) = 0.5f;
    a.at(1, 1) = -0.5f;
    a.at(2, 2) = 1.0f;
    // 0.5 + 0.5 / 1024. It sits in the translation row, so it is scaled by w and survives the
    // later divide: x = -w gives 0.00048828125.
    a.at(3, 0) = 0.50048828125f;
    a.at(3, 1) = 0.50048828125f;
    return a;
}

namespace {
// The low 8 bits of the integer part (truncated toward zero) of
// ((d + 1) * 0.5) * 255; values a little outside 0..255 wrap.
uint8_t jitterByte(float d) {
    const float v = ((d + 1.0f) * 0.5f) * 255.0f;
    return static_cast<uint8_t>(static_cast<int32_t>(v) & 0xFF);
}
}  // namespace

void fillJitter(uint8_t* texels, size_t rowPitch, size_t slicePitch, const std::function<int()>& random) {
    constexpr float kPi = 3.1415925f;
    constexpr float kTwoPi = 6.283185f;
    const auto R = [&] { return static_cast<float>(random()); };
    for (int x = 0; x < kJitterSize; ++x) {
        for (int y = 0; y < kJitterSize; ++y) {
            // One turn for all 32 slices of a column, between -2 pi and 0.
            const float rot = (R() / 32767.0f - 1.0f) * 2.0f * kPi;
            for (int k = 0; k < kJitterSize; ++k) {
                const int gx = k % 4, gy = 7 - k / 4;
                float s[4] = {(2.0f * static_cast<float>(gx) + 0.5f) / 8.0f, (static_cast<float>(gy) + 0.5f) / 8.0f,
                              (2.0f * static_cast<float>(gx) + 1.5f) / 8.0f, 0};
                s[3] = s[1];
                // s[3] was copied before this, so both radii start in the same ring but get their
                // own shift of up to 0.125.
                for (float& v : s) v += (2.0f * R() / 32767.0f - 1.0f) * 0.125f;
                uint8_t* texel = texels + rowPitch * static_cast<size_t>(y) + slicePitch * static_cast<size_t>(k) +
                                 4 * static_cast<size_t>(x);
                // A negative radius has no square root: the two bytes that
                // depend on it are 0.
                if (s[1] >= 0) {
                    // The square root spreads points evenly over the disc's area. A shifted s[1]
                    // can reach 1.0625, so r can pass 1 and the byte wraps: d = 1.03 gives 258,
                    // stored as 2.
                    const float r = std::sqrt(s[1]);
                    texel[0] = jitterByte(r * std::cos(kTwoPi * s[0] + rot));
                    texel[1] = jitterByte(r * std::sin(kTwoPi * s[0] + rot));
                } else {
                    texel[0] = texel[1] = 0;
                }
                if (s[3] >= 0) {
                    const float r = std::sqrt(s[3]);
                    texel[2] = jitterByte(r * std::cos(kTwoPi * s[2] + rot));
                    texel[3] = jitterByte(r * std::sin(kTwoPi * s[2] + rot));
                } else {
                    texel[2] = texel[3] = 0;
                }
            }
        }
    }
}

std::vector<uint8_t> jitterVolume() {
    std::vector<uint8_t> volume(static_cast<size_t>(kJitterSize) * kJitterSize * kJitterSize * 4);
    JitterRandom random;
    fillJitter(volume.data(), 4 * kJitterSize, 4 * kJitterSize * kJitterSize, [&] { return random(); });
    return volume;
}

}  // namespace tavox
