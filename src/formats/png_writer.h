#pragma once
// A small PNG encoder for RGBA pictures (8 bits a channel, no interlace),
// used to export decoded textures.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavox {

// The PNG file of a width x height picture, 4 bytes a pixel (R, G, B, A),
// rows top first. Empty when the size is 0 or beyond what PNG allows
// (2^31 - 1 on either side), or when `rgba` is shorter than the picture.
std::vector<uint8_t> encodePng(uint32_t width, uint32_t height, const uint8_t* rgba, size_t rgbaSize);

}  // namespace tavox
