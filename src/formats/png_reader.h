#pragma once
// Reading PNG pictures (with libpng): every colour type (grey, grey with
// alpha, RGB, RGBA, palettes with or without transparency), every bit depth
// (1 to 16), interlaced or not. The samples come out as they are stored
// (16-bit samples scaled to 8 bits; no gamma is applied), so a picture that
// our PNG writer wrote reads back byte for byte.
//
// A damaged or hostile file is refused with a reason, never read past its
// end; the pixels it may claim are bounded by what its bytes can hold.

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/picture.h"

namespace tavox {

// Decodes a PNG file held in memory into RGBA (an opaque picture gets alpha
// 255). False, with a reason in `why`, for anything that is not a complete,
// undamaged PNG.
bool readPng(const uint8_t* data, size_t size, Picture& picture, std::string* why = nullptr);

}  // namespace tavox
