#pragma once
// Our own DDS reader: the header, the pixel formats the game uses, every mip
// level, the first face of a cube map. Compressed formats are kept as they
// are (the GPU takes them directly); decodeLevel turns any level into RGBA.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavox::dds {

enum class Format {
    BC1,       // DXT1
    BC2,       // DXT3
    BC3,       // DXT5
    BC4,       // ATI1
    BC5,       // ATI2
    A8R8G8B8,
    X8R8G8B8,
    A8B8G8R8,
    R5G6B5,
    A1R5G5B5,
    A4R4G4B4,
    L8,
    A8L8,
    A8,
};

const char* formatName(Format f);
bool isCompressed(Format f);
// Bytes of one 4 x 4 block of a compressed format (0 for the others).
size_t blockBytes(Format f);
// Bytes of one pixel of an uncompressed format (0 for the compressed ones).
size_t bytesPerPixel(Format f);

struct Level {
    uint32_t width = 0;
    uint32_t height = 0;
    size_t offset = 0;  // from the start of the DDS bytes
    size_t size = 0;
};

struct DdsInfo {
    Format format = Format::A8R8G8B8;
    uint32_t width = 0;
    uint32_t height = 0;
    bool cubeMap = false;
    std::vector<Level> levels;  // of the first face; every level lies inside the bytes
};

// Parses the header and lays out the levels. False, with a reason, for
// anything that is not a DDS we can read or whose levels do not fit.
bool parseDds(const uint8_t* data, size_t size, DdsInfo& info, std::string* why = nullptr);
// The same from the header alone: the first `headerSize` bytes of a texture
// of `size` bytes (kDdsHeaderBytes are all the header can take), for a
// check that need not read the pixels.
inline constexpr size_t kDdsHeaderBytes = 148;
bool parseDdsHeader(const uint8_t* header, size_t headerSize, size_t size, DdsInfo& info, std::string* why = nullptr);

// Decodes one level to RGBA, 4 bytes a pixel (R, G, B, A), rows top first.
// Channels a format lacks read as the GPU samples them: BC4 gives (r, 0, 0,
// 255), BC5 (r, g, 0, 255), L8 and A8L8 grey, A8 black with its alpha.
// False (and `rgba` empty) when the level does not lie inside the bytes.
bool decodeLevel(const uint8_t* data, size_t size, const DdsInfo& info, size_t level, std::vector<uint8_t>& rgba);
// Decodes one 4 x 4 block of a compressed format (blockBytes(f) bytes) to
// its 16 pixels, rows top first, as decodeLevel does.
void decodeCompressedBlock(Format f, const uint8_t* block, uint8_t pixels[16][4]);

// What the texture view says about a texture, in UTF-8.
// "256×128": a width and a height.
std::string sizeText(uint32_t width, uint32_t height);
// "256×128 DXT5, 9 mips"; "1 mip" for a single level; ", cube map" added
// for a cube map.
std::string describe(const DdsInfo& info);
// What the view says instead when the texture does not parse.
inline constexpr const char* kUnreadableTexture = "Unreadable texture";
// "Mip 2 (64×32)": an entry of the mip-level list (level must exist).
std::string levelText(const DdsInfo& info, size_t level);

}  // namespace tavox::dds
