#pragma once
// The levels of a texture made anew from one picture: the top level is the
// picture with the channels the texture's format keeps, and every smaller
// level is filtered from the one above it (a Lanczos filter of three lobes,
// edges clamped, so nothing wraps around from the opposite side).
//
// How the channels are filtered depends on what they hold:
//   - colours are averaged in linear light (sRGB decoded, filtered, encoded);
//   - alpha is averaged as it is, except that a texture whose alpha is one
//     bit (DXT1 with transparency, A1R5G5B5) keeps on every level the share
//     of opaque pixels the picture has, and its colours are weighted by the
//     alpha so that clear pixels do not darken the edges of opaque ones;
//   - the values of single-channel textures (BC4, A8) are averaged as they
//     are (they are no colours);
//   - normal maps (BC5, whose z is implied, and the textures of normal-map
//     files) are filtered as vectors and made unit length on every level.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/dds_image.h"
#include "formats/picture.h"
#include "formats/tasks.h"

namespace tavox::texture {

enum class Content : uint8_t {
    Colour,     // sRGB colours
    Data,       // values that are no colours (BC4, A8)
    NormalXyz,  // a normal map: x, y and z from -1 to 1 in R, G and B
    NormalXy,   // a normal map of two channels (BC5): x in R, y in G, z implied
};

enum class Alpha : uint8_t {
    None,      // opaque: the format keeps no alpha, or the picture has none to keep
    Straight,  // averaged as it is
    Coverage,  // one bit: opaque where at least 128
};

struct LevelPlan {
    dds::Format format = dds::Format::A8R8G8B8;
    Content content = Content::Colour;
    Alpha alpha = Alpha::None;
    size_t levels = 1;
};

// How `picture` becomes a texture of `format` with `levels` levels. A
// DXT1 texture gets its 1-bit alpha when the picture has a pixel under 128.
LevelPlan planLevels(dds::Format format, bool normalMap, const Picture& picture, size_t levels);

// The width or height of a level: halved per level, rounded down, at least 1.
uint32_t levelSide(uint32_t side, size_t level);
// The number of levels of a full chain down to 1 x 1.
size_t fullChain(uint32_t width, uint32_t height);

// The picture with only what the format keeps, channel for channel as our
// decoder reads the texture back: BC4 keeps red (0 in green and blue), BC5
// red and green, L8 and A8L8 the luminance as grey, A8 the alpha over black;
// opaque formats get alpha 255, a 1-bit alpha becomes 0 or 255, and a clear
// pixel of a DXT1 texture is black.
Picture keptChannels(const Picture& picture, const LevelPlan& plan);

// Every level, the top first. The work is spread with `run`; `work`, when
// given, counts each level's pixels as they are made.
std::vector<Picture> makeLevels(const Picture& picture, const LevelPlan& plan, const RunTasks& run = runInOrder,
                                WorkCounter* work = nullptr);

}  // namespace tavox::texture
