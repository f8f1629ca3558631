/*
 * Reads DDS headers and expands their pixel data to 8-bit RGBA. parseDdsHeader settles the format
 * from a four-character code, a DXGI number or channel masks, then lays the mip levels end to end
 * and checks each against the data size. decodeLevel takes the resulting DdsInfo, checks the level
 * again and decodes it block by block or pixel by pixel. The block decoder is also exposed by
 * itself, so that other code can measure blocks with the same rounding. Nothing is kept between
 * calls.
 */
#include "formats/dds_image.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tavox::dds {

namespace {

// Header layout (offsets from the start of the file, after the 4-byte magic).
constexpr size_t kMagicSize = 4;
constexpr size_t kHeaderSize = 124;
// Where pixel data starts, unless a DX10 header of 20 more bytes comes first and moves it to 148.
constexpr size_t kDataStart = kMagicSize + kHeaderSize;  // 128
constexpr size_t kDx10HeaderSize = 20;

// Bits of the header's main flags field, which say which optional fields the writer filled in.
constexpr uint32_t kFlagMipMapCount = 0x20000;  // DDSD_MIPMAPCOUNT
constexpr uint32_t kFlagDepth = 0x800000;       // DDSD_DEPTH

// Bits of the pixel format's own flags field, not to be mixed with the header flags above.
constexpr uint32_t kPfAlpha = 0x2;
constexpr uint32_t kPfFourCC = 0x4;
constexpr uint32_t kPfRgb = 0x40;
constexpr uint32_t kPfYuv = 0x200;
constexpr uint32_t kPfLuminance = 0x20000;

constexpr uint32_t kCapsMipMap = 0x400000;   // DDSCAPS_MIPMAP
constexpr uint32_t kCaps2CubeMap = 0x200;    // DDSCAPS2_CUBEMAP
constexpr uint32_t kCaps2Volume = 0x200000;  // DDSCAPS2_VOLUME

// In a DX10 header the dimension is a plain number to compare, while the misc field is a set of
// bits.
constexpr uint32_t kDx10Texture2D = 3;         // D3D10_RESOURCE_DIMENSION_TEXTURE2D
constexpr uint32_t kDx10MiscTextureCube = 0x4;  // D3D10_RESOURCE_MISC_TEXTURECUBE

// The array of five takes a four-letter literal with its NUL. The first letter lands in the low
// byte, as in the file: "DXT1" is 0x31545844. Being constexpr, it can be used in case labels.
constexpr uint32_t fourCC(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

// Assembled from bytes, so neither the alignment of p nor the byte order of the machine matters.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Lets a caller set the reason and return false in one statement; `why` may be null.
bool fail(std::string* why, const char* reason) {
    if (why) *why = reason;
    return false;
}

// Compressed formats named by a four-character code, including the codes
// that older tools wrote for the D3D9 format numbers of the plain formats.
bool formatFromFourCC(uint32_t code, Format& f) {
    // On false, `f` is left as it was.
    switch (code) {
        case fourCC("DXT1"): f = Format::BC1; return true;
        case fourCC("DXT2"):  // premultiplied alpha; the same blocks as DXT3
        case fourCC("DXT3"): f = Format::BC2; return true;
        case fourCC("DXT4"):  // premultiplied alpha; the same blocks as DXT5
        case fourCC("DXT5"): f = Format::BC3; return true;
        case fourCC("ATI1"):
        case fourCC("BC4U"): f = Format::BC4; return true;
        case fourCC("ATI2"):
        case fourCC("BC5U"): f = Format::BC5; return true;
        // D3DFORMAT numbers stored in the fourCC field.
        case 21: f = Format::A8R8G8B8; return true;
        case 22: f = Format::X8R8G8B8; return true;
        case 23: f = Format::R5G6B5; return true;
        case 25: f = Format::A1R5G5B5; return true;
        case 26: f = Format::A4R4G4B4; return true;
        case 28: f = Format::A8; return true;
        case 32: f = Format::A8B8G8R8; return true;
        case 50: f = Format::L8; return true;
        case 51: f = Format::A8L8; return true;
        default: return false;
    }
}

// The DXGI formats of an extended ("DX10") header that map to ours.
bool formatFromDxgi(uint32_t dxgi, Format& f) {
    // sRGB variants decode like the plain ones, with no gamma conversion. The signed BC4 and BC5
    // formats (81 and 84) are not accepted, since the channel decoder reads unsigned values.
    switch (dxgi) {
        case 70: case 71: case 72: f = Format::BC1; return true;     // BC1_TYPELESS/UNORM/UNORM_SRGB
        case 73: case 74: case 75: f = Format::BC2; return true;
        case 76: case 77: case 78: f = Format::BC3; return true;
        case 79: case 80: f = Format::BC4; return true;              // BC4_TYPELESS/UNORM
        case 82: case 83: f = Format::BC5; return true;              // BC5_TYPELESS/UNORM
        case 27: case 28: case 29: f = Format::A8B8G8R8; return true; // R8G8B8A8
        case 87: case 90: case 91: f = Format::A8R8G8B8; return true; // B8G8R8A8
        case 88: case 92: case 93: f = Format::X8R8G8B8; return true; // B8G8R8X8
        case 85: f = Format::R5G6B5; return true;                    // B5G6R5
        case 86: f = Format::A1R5G5B5; return true;                  // B5G5R5A1
        case 115: f = Format::A4R4G4B4; return true;                 // B4G4R4A4
        case 65: f = Format::A8; return true;                        // A8_UNORM
        default: return false;
    }
}

// The masks apply to the pixel read as a little-endian number: red at 0x00FF0000 is the third byte
// in memory, which is why decodePixel takes it from p[2].
struct MaskedFormat {
    uint32_t bits, r, g, b, a;
    Format format;
};

// Plain formats by bit count and channel masks. The luminance forms are also
// recognised when written with the RGB flag, as some older tools did.
constexpr MaskedFormat kMasked[] = {
    {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, Format::A8R8G8B8},
    {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0x00000000, Format::X8R8G8B8},
    {32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, Format::A8B8G8R8},
    {16, 0xF800, 0x07E0, 0x001F, 0x0000, Format::R5G6B5},
    {16, 0x7C00, 0x03E0, 0x001F, 0x8000, Format::A1R5G5B5},
    {16, 0x0F00, 0x00F0, 0x000F, 0xF000, Format::A4R4G4B4},
    {16, 0x00FF, 0x0000, 0x0000, 0xFF00, Format::A8L8},
    {8, 0xFF, 0x00, 0x00, 0x00, Format::L8},
    {8, 0x00, 0x00, 0x00, 0xFF, Format::A8},
};

bool formatFromMasks(const uint8_t* pf, Format& f) {
    // Offsets are from the start of the 32-byte pixel format: flags at 4, bit count at 12, then
    // the four masks.
    const uint32_t flags = le32(pf + 4);
    const uint32_t bits = le32(pf + 12);
    const uint32_t r = le32(pf + 16), g = le32(pf + 20), b = le32(pf + 24), a = le32(pf + 28);
    // An alpha-only surface; some writers leave its alpha mask empty.
    if ((flags & kPfAlpha) && !(flags & (kPfRgb | kPfLuminance)) && bits == 8) {
        f = Format::A8;
        return true;
    }
    // Otherwise the bit count and the masks decide, whatever the RGB,
    // luminance and alpha-pixel flags say (writers got those wrong).
    for (const MaskedFormat& m : kMasked)
        if (m.bits == bits && m.r == r && m.g == g && m.b == b && m.a == a) {
            f = m.format;
            return true;
        }
    // A layout must match a table row in full, so 24-bit RGB, for one, is refused.
    return false;
}

// Bytes of one level, in 64 bits; false when the count does not fit in
// 64 bits (no real file comes near).
bool levelBytes(Format f, uint32_t width, uint32_t height, uint64_t& bytes) {
    uint64_t rowBytes;
    uint64_t rows;
    if (isCompressed(f)) {
        // Sizes round up to whole blocks: 10x6 in DXT5 has rows of 3 x 16 = 48 bytes and 2 block
        // rows, or 96 bytes. Widening before the + 3 keeps a huge width from wrapping.
        rowBytes = (static_cast<uint64_t>(width) + 3) / 4 * blockBytes(f);
        rows = (static_cast<uint64_t>(height) + 3) / 4;
    } else {
        rowBytes = static_cast<uint64_t>(width) * bytesPerPixel(f);
        rows = height;
    }
    // Dividing tests the product without overflowing; the check for zero rows guards the division.
    if (rows != 0 && rowBytes > UINT64_MAX / rows) return false;
    bytes = rowBytes * rows;
    return true;
}

uint32_t fullChainLength(uint32_t width, uint32_t height) {
    uint32_t largest = std::max(width, height);
    uint32_t n = 1;
    // Counts halvings of the longer side down to 1: 5x3 goes 5, 2, 1 and has three levels.
    while (largest > 1) {
        largest >>= 1;
        ++n;
    }
    return n;
}

// --- Block decoding --------------------------------------------------------

struct Rgb {
    uint8_t r, g, b;
};

Rgb expand565(uint16_t c) {
    uint8_t r5 = static_cast<uint8_t>(c >> 11 & 0x1F);
    uint8_t g6 = static_cast<uint8_t>(c >> 5 & 0x3F);
    uint8_t b5 = static_cast<uint8_t>(c & 0x1F);
    // Repeating the top bits in the low ones spreads the codes over the full range: 31 becomes
    // 255, 0 stays 0 and 16 becomes 128 + 4 = 132.
    return {static_cast<uint8_t>(r5 << 3 | r5 >> 2), static_cast<uint8_t>(g6 << 2 | g6 >> 4),
            static_cast<uint8_t>(b5 << 3 | b5 >> 2)};
}

// Weighted mean of two 8-bit values, rounded to nearest: (wa*a + wb*b) / (wa + wb).
uint8_t mix(uint32_t a, uint32_t wa, uint32_t b, uint32_t wb) {
    uint32_t d = wa + wb;
    // Halves round up: mix(100, 1, 101, 1) is (201 + 1) / 2 = 101.
    return static_cast<uint8_t>((wa * a + wb * b + d / 2) / d);
}

// The 16 pixels of a colour block (8 bytes) as RGBA. `allowThreeColour`
// is true for BC1, where c0 <= c1 selects three colours and transparent black;
// BC2 and BC3 always use four colours.
void decodeColourBlock(const uint8_t* block, bool allowThreeColour, uint8_t out[16][4]) {
    const uint16_t c0 = le16(block);
    const uint16_t c1 = le16(block + 2);
    const Rgb e0 = expand565(c0);
    const Rgb e1 = expand565(c1);
    uint8_t palette[4][4];
    palette[0][0] = e0.r, palette[0][1] = e0.g, palette[0][2] = e0.b, palette[0][3] = 255;
    palette[1][0] = e1.r, palette[1][1] = e1.g, palette[1][2] = e1.b, palette[1][3] = 255;
    // The raw 16-bit endpoints are compared, not the expanded colours. Without allowThreeColour
    // their order has no effect.
    if (c0 > c1 || !allowThreeColour) {
        palette[2][0] = mix(e0.r, 2, e1.r, 1);
        palette[2][1] = mix(e0.g, 2, e1.g, 1);
        palette[2][2] = mix(e0.b, 2, e1.b, 1);
        palette[2][3] = 255;
        palette[3][0] = mix(e0.r, 1, e1.r, 2);
        palette[3][1] = mix(e0.g, 1, e1.g, 2);
        palette[3][2] = mix(e0.b, 1, e1.b, 2);
        palette[3][3] = 255;
    } else {
        palette[2][0] = mix(e0.r, 1, e1.r, 1);
        palette[2][1] = mix(e0.g, 1, e1.g, 1);
        palette[2][2] = mix(e0.b, 1, e1.b, 1);
        palette[2][3] = 255;
        // Index 3 becomes black with alpha 0; this is the 1-bit alpha of DXT1.
        palette[3][0] = palette[3][1] = palette[3][2] = palette[3][3] = 0;
    }
    const uint32_t indices = le32(block + 4);
    // Two bits per pixel, lowest first: a first index byte of 0x1B gives pixels 0 to 3 the entries
    // 3, 2, 1 and 0.
    for (int i = 0; i < 16; ++i) std::memcpy(out[i], palette[indices >> (2 * i) & 3], 4);
}

// The 16 values of an interpolated single-channel block (8 bytes), as used
// for BC3 alpha and for the channels of BC4 and BC5.
void decodeChannelBlock(const uint8_t* block, uint8_t out[16]) {
    const uint32_t a0 = block[0];
    const uint32_t a1 = block[1];
    uint8_t values[8];
    values[0] = static_cast<uint8_t>(a0);
    values[1] = static_cast<uint8_t>(a1);
    // With a0 above a1, six values are blended between them. Otherwise four are, and the last two
    // entries are fixed at 0 and 255.
    if (a0 > a1) {
        for (uint32_t i = 1; i <= 6; ++i) values[i + 1] = mix(a0, 7 - i, a1, i);
    } else {
        for (uint32_t i = 1; i <= 4; ++i) values[i + 1] = mix(a0, 5 - i, a1, i);
        values[6] = 0;
        values[7] = 255;
    }
    // The 3-bit indices cross byte borders (pixel 5 uses bits 15 to 17), so the six bytes are
    // joined into one number first.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) out[i] = values[bits >> (3 * i) & 7];
}

void decodeBlock(Format f, const uint8_t* block, uint8_t px[16][4]) {
    switch (f) {
        case Format::BC1:
            decodeColourBlock(block, true, px);
            break;
        case Format::BC2:
            // Colour goes first because it sets alpha to 255 for all pixels; the explicit alpha
            // then overwrites that.
            decodeColourBlock(block + 8, false, px);
            for (int i = 0; i < 16; ++i) {
                // The even pixel is in the low nibble. Multiplying by 17 maps 15 to 255.
                uint8_t nibble = static_cast<uint8_t>(block[i / 2] >> (4 * (i & 1)) & 0xF);
                px[i][3] = static_cast<uint8_t>(nibble * 17);
            }
            break;
        case Format::BC3: {
            // The same order as for BC2: colour from the second half, then alpha over it.
            decodeColourBlock(block + 8, false, px);
            uint8_t alpha[16];
            decodeChannelBlock(block, alpha);
            for (int i = 0; i < 16; ++i) px[i][3] = alpha[i];
            break;
        }
        case Format::BC4: {
            uint8_t red[16];
            decodeChannelBlock(block, red);
            // A single channel comes out as red, not as grey.
            for (int i = 0; i < 16; ++i) px[i][0] = red[i], px[i][1] = 0, px[i][2] = 0, px[i][3] = 255;
            break;
        }
        case Format::BC5: {
            uint8_t red[16], green[16];
            decodeChannelBlock(block, red);
            decodeChannelBlock(block + 8, green);
            // Blue stays 0; the third component of a normal map is not rebuilt from the other two.
            for (int i = 0; i < 16; ++i) px[i][0] = red[i], px[i][1] = green[i], px[i][2] = 0, px[i][3] = 255;
            break;
        }
        default:
            break;
    }
}

// Widens a code of 1, 4, 5 or 6 bits so that its largest value becomes 255; other widths pass
// through unscaled.
uint8_t expandBits(uint32_t v, int bits) {
    switch (bits) {
        case 1: return v ? 255 : 0;
        case 4: return static_cast<uint8_t>(v * 17);
        case 5: return static_cast<uint8_t>(v << 3 | v >> 2);
        case 6: return static_cast<uint8_t>(v << 2 | v >> 4);
        default: return static_cast<uint8_t>(v);
    }
}

void decodePixel(Format f, const uint8_t* p, uint8_t* o) {
    switch (f) {
        // Little-endian storage puts blue first, so red and blue trade places.
        case Format::A8R8G8B8: o[0] = p[2], o[1] = p[1], o[2] = p[0], o[3] = p[3]; break;
        // The fourth byte is padding and is ignored, whatever it holds.
        case Format::X8R8G8B8: o[0] = p[2], o[1] = p[1], o[2] = p[0], o[3] = 255; break;
        case Format::A8B8G8R8: o[0] = p[0], o[1] = p[1], o[2] = p[2], o[3] = p[3]; break;
        case Format::R5G6B5: {
            uint16_t v = le16(p);
            o[0] = expandBits(v >> 11 & 0x1F, 5), o[1] = expandBits(v >> 5 & 0x3F, 6), o[2] = expandBits(v & 0x1F, 5);
            o[3] = 255;
            break;
        }
        case Format::A1R5G5B5: {
            uint16_t v = le16(p);
            o[0] = expandBits(v >> 10 & 0x1F, 5), o[1] = expandBits(v >> 5 & 0x1F, 5), o[2] = expandBits(v & 0x1F, 5);
            // One bit of alpha is either 0 or 255.
            o[3] = expandBits(v >> 15, 1);
            break;
        }
        case Format::A4R4G4B4: {
            uint16_t v = le16(p);
            o[0] = expandBits(v >> 8 & 0xF, 4), o[1] = expandBits(v >> 4 & 0xF, 4), o[2] = expandBits(v & 0xF, 4);
            o[3] = expandBits(v >> 12, 4);
            break;
        }
        case Format::L8: o[0] = o[1] = o[2] = p[0], o[3] = 255; break;
        case Format::A8L8: o[0] = o[1] = o[2] = p[0], o[3] = p[1]; break;
        // Alpha-only pixels get black as their colour.
        case Format::A8: o[0] = o[1] = o[2] = 0, o[3] = p[0]; break;
        default: break;
    }
}

}  // namespace

const char* formatName(Format f) {
    // The block formats are shown under their four-character codes. The switch has no default, so
    // a compiler can warn when a new format is left out.
    switch (f) {
        case Format::BC1: return "DXT1";
        case Format::BC2: return "DXT3";
        case Format::BC3: return "DXT5";
        case Format::BC4: return "ATI1";
        case Format::BC5: return "ATI2";
        case Format::A8R8G8B8: return "A8R8G8B8";
        case Format::X8R8G8B8: return "X8R8G8B8";
        case Format::A8B8G8R8: return "A8B8G8R8";
        case Format::R5G6B5: return "R5G6B5";
        case Format::A1R5G5B5: return "A1R5G5B5";
        case Format::A4R4G4B4: return "A4R4G4B4";
        case Format::L8: return "L8";
        case Format::A8L8: return "A8L8";
        case Format::A8: return "A8";
    }
    return "?";
}

bool isCompressed(Format f) {
    switch (f) {
        case Format::BC1: case Format::BC2: case Format::BC3: case Format::BC4: case Format::BC5: return true;
        default: return false;
    }
}

size_t blockBytes(Format f) {
    switch (f) {
        case Format::BC1: case Format::BC4: return 8;
        case Format::BC2: case Format::BC3: case Format::BC5: return 16;
        // Zero for uncompressed formats, so call isCompressed before using this as a block size.
        default: return 0;
    }
}

size_t bytesPerPixel(Format f) {
    switch (f) {
        case Format::A8R8G8B8: case Format::X8R8G8B8: case Format::A8B8G8R8: return 4;
        case Format::R5G6B5: case Format::A1R5G5B5: case Format::A4R4G4B4: case Format::A8L8: return 2;
        case Format::L8: case Format::A8: return 1;
        // Zero for block formats, whose pixels have no size of their own.
        default: return 0;
    }
}

bool parseDds(const uint8_t* data, size_t size, DdsInfo& info, std::string* why) {
    // Passes at most the header's bytes as readable, but the full size for checking where the
    // levels end.
    return parseDdsHeader(data, std::min(size, kDdsHeaderBytes), size, info, why);
}

// `headerSize` is how many bytes `data` really holds and `size` is the length of the whole DDS
// data. Levels are checked against `size` without touching their bytes, so a caller can parse from
// the header alone.
bool parseDdsHeader(const uint8_t* data, size_t headerSize, size_t size, DdsInfo& info, std::string* why) {
    static_assert(kDdsHeaderBytes == kDataStart + kDx10HeaderSize);
    // Clears what an earlier call left; a failed parse ends with no levels.
    info = DdsInfo{};
    if (!data || size < kDataStart || headerSize < kDataStart) return fail(why, "shorter than a DDS header");
    if (std::memcmp(data, "DDS ", 4) != 0) return fail(why, "no \"DDS \" magic");
    const uint8_t* h = data + kMagicSize;
    // The header's own size fields (124 and 32) are not checked: some writers
    // got them wrong and the layout is fixed anyway.
    const uint32_t flags = le32(h + 4);
    const uint32_t height = le32(h + 8);
    const uint32_t width = le32(h + 12);
    const uint32_t depth = le32(h + 20);
    const uint32_t mipCount = le32(h + 24);
    const uint8_t* pf = h + 72;
    const uint32_t pfFlags = le32(pf + 4);
    const uint32_t code = le32(pf + 8);
    const uint32_t caps = le32(h + 104);
    const uint32_t caps2 = le32(h + 108);

    if (width == 0 || height == 0) return fail(why, "zero width or height");

    size_t dataStart = kDataStart;
    Format format = Format::A8R8G8B8;
    bool cube = (caps2 & kCaps2CubeMap) != 0;
    // A depth of 1 still counts as a flat texture, and a depth without its flag is ignored.
    bool volume = (caps2 & kCaps2Volume) != 0 || ((flags & kFlagDepth) && depth > 1);
    // The fourCC decides when its flag is set, and also when the writer
    // forgot the flag but left no other kind of format.
    const bool useFourCC = (pfFlags & kPfFourCC) ||
                           (code != 0 && !(pfFlags & (kPfRgb | kPfLuminance | kPfAlpha | kPfYuv)));
    if (useFourCC && code == fourCC("DX10")) {
        if (size < kDataStart + kDx10HeaderSize || headerSize < kDataStart + kDx10HeaderSize)
            return fail(why, "shorter than a DX10 header");
        const uint8_t* x = data + kDataStart;
        const uint32_t dxgi = le32(x);
        const uint32_t dimension = le32(x + 4);
        const uint32_t misc = le32(x + 8);
        if (dimension != kDx10Texture2D) return fail(why, "not a 2D texture");
        if (!formatFromDxgi(dxgi, format)) return fail(why, "unsupported DXGI format");
        // The DX10 fields replace what the older caps said about cube maps and volumes; the
        // dimension check above has already settled that this is 2D.
        cube = (misc & kDx10MiscTextureCube) != 0;
        volume = false;
        dataStart += kDx10HeaderSize;
    } else if (useFourCC) {
        if (!formatFromFourCC(code, format)) return fail(why, "unsupported fourCC");
    } else if (pfFlags & kPfYuv) {
        return fail(why, "unsupported pixel format");
    } else if (!formatFromMasks(pf, format)) {
        return fail(why, "unsupported pixel format");
    }
    // Tested after the format, so that a DX10 header can overrule the volume bits first.
    if (volume) return fail(why, "volume textures are not supported");

    // Level count: the header's count when there is one, never more than the
    // full chain. The count is used even without DDSD_MIPMAPCOUNT, as the
    // common readers do; but then a count whose levels are not all present is
    // taken for a stale field and only the levels present are kept.
    const uint32_t chain = fullChainLength(width, height);
    // A count of 0 means the base level alone. A 256x256 image that claims 12 levels is held to
    // its chain of 9.
    uint32_t wanted = mipCount == 0 ? 1 : std::min(mipCount, chain);
    const bool countDeclared = (flags & kFlagMipMapCount) || (caps & kCapsMipMap);

    info.format = format;
    info.width = width;
    info.height = height;
    info.cubeMap = cube;
    // Levels follow each other without gaps: an 8x8 DXT1 image with four has them at 128, 160, 168
    // and 176, ending at 184. One chain is listed, so a cube map yields its first face.
    uint64_t at = dataStart;
    for (uint32_t i = 0; i < wanted; ++i) {
        // The shorter side stops at 1 while the longer one goes on shrinking: level 3 of 8x2 is
        // 1x1.
        const uint32_t w = std::max<uint32_t>(1, width >> i);
        const uint32_t ht = std::max<uint32_t>(1, height >> i);
        uint64_t bytes = 0;
        // Comparing with size - at avoids an overflowing sum, and `at > size` must come first to
        // keep that difference from wrapping.
        if (!levelBytes(format, w, ht, bytes) || at > size || bytes > size - at) {
            // The base level must always be there; later ones may be missing only when no flag
            // vouched for the count.
            if (i > 0 && !countDeclared) break;
            info.levels.clear();
            return fail(why, i == 0 ? "the image data is shorter than its header says"
                                    : "a mip level lies beyond the end of the data");
        }
        info.levels.push_back({w, ht, static_cast<size_t>(at), static_cast<size_t>(bytes)});
        at += bytes;
    }
    return true;
}

void decodeCompressedBlock(Format f, const uint8_t* block, uint8_t pixels[16][4]) { decodeBlock(f, block, pixels); }

bool decodeLevel(const uint8_t* data, size_t size, const DdsInfo& info, size_t level, std::vector<uint8_t>& rgba) {
    // Emptied first, so a refused level leaves no old pixels behind.
    rgba.clear();
    if (!data || level >= info.levels.size()) return false;
    const Level& lv = info.levels[level];
    if (lv.width == 0 || lv.height == 0) return false;
    uint64_t needed = 0;
    // The level description may come from anywhere: check it against the bytes.
    if (!levelBytes(info.format, lv.width, lv.height, needed) || lv.offset > size || lv.size > size - lv.offset || needed > lv.size) return false;
    // The checks above cover all reads from here: the bytes needed fit in the level, and the level
    // fits in the data.
    const uint8_t* src = data + lv.offset;
    const size_t w = lv.width;
    const size_t h = lv.height;
    rgba.resize(w * h * 4);
    uint8_t* out = rgba.data();

    if (isCompressed(info.format)) {
        const size_t bw = (w + 3) / 4;
        const size_t bh = (h + 3) / 4;
        const size_t step = blockBytes(info.format);
        uint8_t px[16][4];
        for (size_t by = 0; by < bh; ++by) {
            for (size_t bx = 0; bx < bw; ++bx) {
                decodeBlock(info.format, src + (by * bw + bx) * step, px);
                // Blocks at the edges are cropped: at width 6, the second block column copies 2 of
                // its 4 pixels per row.
                const size_t rows = std::min<size_t>(4, h - by * 4);
                const size_t cols = std::min<size_t>(4, w - bx * 4);
                for (size_t y = 0; y < rows; ++y)
                    std::memcpy(out + ((by * 4 + y) * w + bx * 4) * 4, px[y * 4], cols * 4);
            }
        }
        return true;
    }

    const size_t bpp = bytesPerPixel(info.format);
    const size_t n = w * h;
    // Rows are taken as tightly packed, without padding, so one running index serves source and
    // output.
    for (size_t i = 0; i < n; ++i) decodePixel(info.format, src + i * bpp, out + i * 4);
    return true;
}

// --- Texts -----------------------------------------------------------------

std::string sizeText(uint32_t width, uint32_t height) {
    return std::to_string(width) + "\xC3\x97" /* × */ + std::to_string(height);
}

std::string describe(const DdsInfo& info) {
    const size_t mips = info.levels.size();
    // Gives text such as "256×128 DXT5, 9 mips".
    std::string text = sizeText(info.width, info.height) + " " + formatName(info.format) + ", " +
                       std::to_string(mips) + (mips == 1 ? " mip" : " mips");
    if (info.cubeMap) text += ", cube map";
    return text;
}

std::string levelText(const DdsInfo& info, size_t level) {
    // at() throws std::out_of_range for a level that does not exist, where decodeLevel returns
    // false.
    const Level& l = info.levels.at(level);
    return "Mip " + std::to_string(level) + " (" + sizeText(l.width, l.height) + ")";
}

}  // namespace tavox::dds
