#pragma once
// Pictures for the texture tests: photographs and artwork that Debian
// packages carry (scripts/deps.sh installs them; a test skips a picture
// that is missing), pictures made by code, PNG files of every colour type
// and bit depth written with libpng, and the measures the tests compare:
// PSNR, and the levels libsquish's cluster fit makes alone.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/dds_image.h"
#include "formats/picture.h"
#include "formats/texture_levels.h"
#include "writers/dds_writers.h"

namespace tavox::test {

struct NamedPicture {
    std::string name;
    Picture picture;
};

// The first file that exists among the Debian pictures of that name:
// "photo" (a video frame, 150 x 103 RGB), "photo-grey" (150 x 103 grey),
// "artwork" (640 x 480 RGB), "logo" (200 x 184 RGBA, clear around), "pngsuite"
// (the folder of the PNG test suite). Empty when the package is missing.
std::string debianPicture(const std::string& name);
// The PNG at `path`, or nothing when it is missing or unreadable.
std::optional<Picture> loadPng(const std::string& path);
// `w` x `h` pixels of `p` from (x, y).
Picture crop(const Picture& p, uint32_t x, uint32_t y, uint32_t w, uint32_t h);

// A picture by code: colour(x, y) gives 0xAARRGGBB.
template <typename F>
Picture makePicture(uint32_t width, uint32_t height, F colour) {
    Picture p(width, height);
    p.rgba = writers::makeImage(width, height, colour).pixels;
    return p;
}
// Smooth colours, waves and an alpha ramp.
Picture gradientPicture(uint32_t width, uint32_t height);
// A leaf-shaped cut-out: opaque inside (alpha 255), clear outside (alpha 0).
Picture cutOutPicture(uint32_t width, uint32_t height);
// A normal map of bumps as colours (x, y, z in R, G, B, unit length).
Picture bumpsPicture(uint32_t width, uint32_t height);

// The real pictures available and the ones made by code, each cut to at
// most `side` on a side, and the small and odd-sized ones.
std::vector<NamedPicture> testPictures(uint32_t side = 256);

// PSNR of the first `channels` channels (3: RGB; 4 with alpha; the channel
// list when given) of two pictures of the same size; 99 when equal.
double psnr(const Picture& a, const Picture& b, const std::vector<int>& channels = {0, 1, 2});
// The channels a format's PSNR is measured on.
std::vector<int> measuredChannels(dds::Format format);

// Level `level` of DDS bytes, decoded by our decoder.
Picture decodedLevel(const std::vector<uint8_t>& dds, size_t level);
// A level encoded by libsquish's cluster fit alone (BC4 and BC5 by its
// single-channel encoder) with plain RGB weights, and decoded by our decoder.
Picture referenceEncoded(const Picture& level, dds::Format format, bool oneBitAlpha);

// A PNG file written by libpng: colour type, bit depth, interlacing, and
// for a palette whether it has transparency. The picture's samples go in
// as they are (16 bits: v * 257), grey from red; a palette picture must
// have few enough colours for the depth.
struct PngLayout {
    int colourType = 6;  // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
};
std::vector<uint8_t> writePngWithLibpng(const Picture& picture, const PngLayout& layout);

}  // namespace tavox::test
