#pragma once
// Checks of compiled pixel-shader token streams (shader model 3), made
// before anything uses the bytes.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavox {

struct ShaderStreamInfo {
    uint32_t version = 0;     // the first token
    size_t tokenCount = 0;    // tokens up to and including the end token (or all, when there is none)
    bool wellFormed = false;  // version 0xFFFF0300 and an end token 0x0000FFFF inside the bytes
    std::string problem;      // why it is not well formed
};

ShaderStreamInfo checkPixelShader(const uint8_t* data, size_t size);

// A few lines describing the stream (version, size in tokens, well formed or not).
std::string describeShader(const ShaderStreamInfo& info, size_t byteSize);

}  // namespace tavox
