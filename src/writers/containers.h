#pragma once
// Writers for EMB containers, EMZ compressed files and DDS textures.

#include <optional>
#include <string>
#include <vector>

#include "writers/byte_writer.h"

namespace tavox::writers {

struct EmbEntry {
    Bytes data;
    std::optional<std::string> name;  // entries without a name end the name table
};

struct EmbOptions {
    uint16_t tableOffset = 32;  // H: where the entry table starts
    size_t alignment = 64;      // alignment of entry data
    bool writeNames = true;     // false: no name-offset table at all
    bool namesAfterData = false;  // the names after the last entry's data instead of before the first
};

// An EMB container; names are written when every entry before them has one.
Bytes writeEmb(EndianMode mode, const std::vector<EmbEntry>& entries, const EmbOptions& options = {});

// An "#EMZ" file: 16-byte header, then `junk` bytes, then a raw deflate stream of `plain`.
Bytes writeEmz(const Bytes& plain, size_t junk = 0, int level = 6);
// The raw deflate stream alone (no header).
Bytes deflateRaw(const Bytes& plain, int level = 6);

// A 32-bit A8R8G8B8 DDS texture; `argb` holds width*height pixels as 0xAARRGGBB.
Bytes writeDdsArgb(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb);
// A texture of one colour.
Bytes writeDdsSolid(uint32_t width, uint32_t height, uint32_t argb);

}  // namespace tavox::writers
