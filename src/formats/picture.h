#pragma once
// A picture in memory: width x height pixels of 4 bytes (R, G, B, A), rows
// top first, as the PNG reader gives it and the texture encoder takes it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavox {

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;

    Picture() = default;
    Picture(uint32_t w, uint32_t h) : width(w), height(h), rgba(size_t{w} * h * 4) {}
    uint8_t* at(uint32_t x, uint32_t y) { return rgba.data() + (size_t{y} * width + x) * 4; }
    const uint8_t* at(uint32_t x, uint32_t y) const { return rgba.data() + (size_t{y} * width + x) * 4; }
};

}  // namespace tavox
