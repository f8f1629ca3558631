// Reads arbitrary bytes as a PNG picture; a small picture that reads is then
// made into textures (every level made and encoded): a BC1 and a BC5 one,
// an A1R5G5B5 one and a normal map, each with its full chain of levels.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/png_reader.h"
#include "formats/texture_encoder.h"
#include "formats/texture_levels.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tavox::Picture picture;
    std::string why;
    if (!tavox::readPng(data, size, picture, &why)) return 0;
    if (picture.width > 64 || picture.height > 64) return 0;
    const size_t levels = tavox::texture::fullChain(picture.width, picture.height);
    using tavox::dds::Format;
    for (Format f : {Format::BC1, Format::BC5, Format::A1R5G5B5}) (void)tavox::texture::encodeLevels(picture, f, levels, false);
    (void)tavox::texture::encodeLevels(picture, Format::BC3, levels, true);
    return 0;
}
