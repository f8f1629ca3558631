#pragma once
// DDS textures in every pixel format the program reads, with mip chains and
// cube maps, and the header variants older tools wrote. The block encoders
// are deliberately simple (two endpoints per block, the nearest palette entry
// per pixel): fixtures need valid blocks, not the best picture.

#include <cstdint>
#include <vector>

#include "formats/dds_image.h"
#include "writers/byte_writer.h"

namespace tavox::writers {

// A picture: width x height pixels, 4 bytes each (R, G, B, A), rows top first.
struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;

    RgbaImage() = default;
    RgbaImage(uint32_t w, uint32_t h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4) {}
    uint8_t* at(uint32_t x, uint32_t y) { return pixels.data() + (static_cast<size_t>(y) * width + x) * 4; }
    const uint8_t* at(uint32_t x, uint32_t y) const { return pixels.data() + (static_cast<size_t>(y) * width + x) * 4; }
};

// A picture filled by `colour(x, y)` returning 0xAARRGGBB.
template <typename F>
RgbaImage makeImage(uint32_t width, uint32_t height, F colour) {
    RgbaImage image(width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t c = colour(x, y);
            uint8_t* p = image.at(x, y);
            p[0] = static_cast<uint8_t>(c >> 16), p[1] = static_cast<uint8_t>(c >> 8), p[2] = static_cast<uint8_t>(c),
            p[3] = static_cast<uint8_t>(c >> 24);
        }
    return image;
}

// The next smaller level: each pixel the mean of (up to) four.
RgbaImage halfSize(const RgbaImage& image);

// One level's bytes in `format`. BC4 stores the red channel, BC5 red and
// green; L8 and A8L8 store the luminance of red, green and blue.
Bytes encodeLevel(dds::Format format, const RgbaImage& image);

// The header of a DDS file and the legacy variants of it.
struct DdsHeaderOptions {
    dds::Format format = dds::Format::A8R8G8B8;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipCount = 1;       // written in the header when > 1
    bool cubeMap = false;        // all six faces
    bool mipCountFlag = true;    // false: count written without DDSD_MIPMAPCOUNT and DDSCAPS_MIPMAP
    bool fourCCFlag = true;      // false: a fourCC without the DDPF_FOURCC flag
    uint32_t dxgiFormat = 0;     // not 0: a "DX10" extended header with this DXGI format
};
// 128 bytes (148 with the extended header).
Bytes ddsHeader(const DdsHeaderOptions& options);

// A header followed by the given surfaces, in file order (for a cube map:
// every level of face +X, then every level of -X, ...).
Bytes writeDds(const DdsHeaderOptions& options, const std::vector<Bytes>& surfaces);

// A texture of `image` in `format` with `mipCount` levels (0: the full chain).
Bytes writeDdsImage(dds::Format format, const RgbaImage& image, uint32_t mipCount = 1);
// A cube map of six square faces (+X, -X, +Y, -Y, +Z, -Z).
Bytes writeDdsCube(dds::Format format, const std::vector<RgbaImage>& faces, uint32_t mipCount = 1);

}  // namespace tavox::writers
