/*
 * Turns RGBA pictures into the bytes of DDS textures. writeDdsImage and writeDdsCube settle the
 * number of mip levels, appendChain encodes a level and halves the picture for the next, and
 * writeDds joins the header and the surfaces. encodeLevel takes one of two paths: compressed
 * formats go block by block through gatherBlock and encodeBlock, the others pixel by pixel through
 * encodePixel. The channel order and bit layout in encodePixel must agree with the masks in
 * pixelFormat, since a reader decodes the pixels by those masks. No state is kept between calls.
 */
#include "writers/dds_writers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace tavox::writers {

using dds::Format;

namespace {

// Packs four characters with the first in the lowest byte, so a little-endian write puts them in
// the file in reading order. The casts through uint8_t keep a negative char from spreading its
// sign bits over the others.
uint32_t fourCC(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

// Maps 0..255 to 0..max, rounded to nearest: 128 with max 31 gives (3968 + 127) / 255 = 16, and
// 255 gives exactly max. The result therefore fits its bit field without masking.
uint32_t scale(uint32_t v, uint32_t max) { return (v * max + 127) / 255; }

// The weights add up to 256, so the shift by 8 divides by their sum and white stays 255; the 128
// rounds to nearest.
uint8_t luminance(const uint8_t* p) { return static_cast<uint8_t>((p[0] * 77 + p[1] * 150 + p[2] * 29 + 128) >> 8); }

uint16_t to565(const uint8_t* p) {
    return static_cast<uint16_t>(scale(p[0], 31) << 11 | scale(p[1], 63) << 5 | scale(p[2], 31));
}

// Widens the fields to 8 bits by repeating their top bits below, so 0 stays 0 and full scale
// reaches 255: red 31 gives 248 | 7 = 255, red 16 gives 128 | 4 = 132. The encoder thus compares
// pixels with the colours a decoder will see, after the loss of 565.
void from565(uint16_t c, int out[3]) {
    const int r = c >> 11 & 31, g = c >> 5 & 63, b = c & 31;
    out[0] = r << 3 | r >> 2;
    out[1] = g << 2 | g >> 4;
    out[2] = b << 3 | b >> 2;
}

void put16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The 4 x 4 pixels of the block at (bx, by), edges repeated.
void gatherBlock(const RgbaImage& image, uint32_t bx, uint32_t by, uint8_t px[16][4]) {
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            // Clamping repeats the last column and row when the size is not a multiple of 4: at
            // width 5, block 1 reads columns 4, 4, 4, 4. The picture must not be empty, because
            // width - 1 would wrap; encodeLevel makes no blocks for a zero size.
            const uint32_t sx = std::min(bx * 4 + x, image.width - 1);
            const uint32_t sy = std::min(by * 4 + y, image.height - 1);
            std::memcpy(px[y * 4 + x], image.at(sx, sy), 4);
        }
}

// A colour block: the darkest and the brightest pixel as endpoints. With
// `transparent`, pixels whose alpha is below 128 use the BC1 three-colour
// mode's transparent index.
void encodeColourBlock(const uint8_t px[16][4], bool transparent, Bytes& out) {
    bool anyTransparent = false;
    // lo and hi are set by the same first opaque pixel, so lo < 0 means that the whole block is
    // transparent. The starting values lie outside the possible range of 0 to 1785.
    int lo = -1, hi = -1, loL = 1 << 30, hiL = -1;
    for (int i = 0; i < 16; ++i) {
        if (transparent && px[i][3] < 128) {
            anyTransparent = true;
            continue;
        }
        // A cheap brightness with weights 2, 4 and 1, used just to rank pixels; it is not the
        // luminance stored by L8.
        const int l = px[i][0] * 2 + px[i][1] * 4 + px[i][2];
        if (l < loL) loL = l, lo = i;
        if (l > hiL) hiL = l, hi = i;
    }
    uint16_t c0 = lo >= 0 ? to565(px[hi]) : 0;
    uint16_t c1 = lo >= 0 ? to565(px[lo]) : 0;
    const bool threeColour = anyTransparent;
    // In BC1 the order of the endpoints is the mode switch: c0 > c1 means four colours, c0 <= c1
    // means three colours plus transparent. The swap must come before the palette is built, or the
    // indices would refer to the wrong entries.
    if (threeColour ? c0 > c1 : c0 < c1) std::swap(c0, c1);
    int e0[3], e1[3], palette[4][3];
    from565(c0, e0);
    from565(c1, e1);
    for (int k = 0; k < 3; ++k) {
        palette[0][k] = e0[k];
        palette[1][k] = e1[k];
        // Equal endpoints also select three-colour mode in BC1, where index 3 would decode as
        // transparent. Keeping entry 3 out of reach prevents that in a block of one colour. Its
        // squared distance, about 3 * 10^8, still fits an int and stays below the starting bestD.
        if (threeColour || c0 == c1) {
            palette[2][k] = (e0[k] + e1[k]) / 2;
            palette[3][k] = -10000;  // never nearest: index 3 is transparent (or unused)
        } else {
            // With white and black endpoints the entries are 255, 0, 170 and 85, so a grey of 100
            // takes index 3.
            palette[2][k] = (2 * e0[k] + e1[k]) / 3;
            palette[3][k] = (e0[k] + 2 * e1[k]) / 3;
        }
    }
    uint32_t indices = 0;
    for (int i = 0; i < 16; ++i) {
        uint32_t best = 0;
        if (threeColour && px[i][3] < 128) {
            best = 3;
        } else {
            int bestD = 1 << 30;
            for (uint32_t c = 0; c < 4; ++c) {
                int d = 0;
                for (int k = 0; k < 3; ++k) d += (px[i][k] - palette[c][k]) * (px[i][k] - palette[c][k]);
                // The strict comparison gives ties to the lowest index, so a block with equal
                // endpoints uses index 0 throughout.
                if (d < bestD) bestD = d, best = c;
            }
        }
        // Two bits per pixel, with pixel 0 in the lowest bits. A fully transparent block has both
        // endpoints 0 and indices 0xFFFFFFFF.
        indices |= best << (2 * i);
    }
    put16(out, c0);
    put16(out, c1);
    put32(out, indices);
}

// An interpolated channel block in its eight-value mode (or all index 0
// when every value is the same).
void encodeChannelBlock(const uint8_t values[16], Bytes& out) {
    // The maximum goes first because a0 > a1 selects the eight-value mode; the other order would
    // make a decoder use six values plus fixed 0 and 255.
    const uint8_t a0 = *std::max_element(values, values + 16);
    const uint8_t a1 = *std::min_element(values, values + 16);
    int palette[8] = {a0, a1};
    // Entries 2 to 7 step from a0 towards a1 in sevenths, rounded down: for 255 and 0, entry 2 is
    // 1530 / 7 = 218 and entry 7 is 36.
    for (int i = 1; i <= 6; ++i) palette[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    uint64_t bits = 0;
    // Equal endpoints select the other mode, but index 0 means a0 in both, so leaving the bits at
    // zero is correct.
    if (a0 != a1)
        for (int i = 0; i < 16; ++i) {
            uint64_t best = 0;
            int bestD = 1 << 30;
            for (int c = 0; c < 8; ++c) {
                const int d = std::abs(values[i] - palette[c]);
                if (d < bestD) bestD = d, best = static_cast<uint64_t>(c);
            }
            bits |= best << (3 * i);
        }
    out.push_back(a0);
    out.push_back(a1);
    // Sixteen 3-bit indices make 48 bits, written as six bytes from the lowest; with the endpoints
    // the block is 8 bytes.
    for (int i = 0; i < 6; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// Appends one block. BC2 and BC3 put 8 bytes of alpha before the colour block and pass false for
// `transparent`, because their alpha is stored separately and their colour must stay in
// four-colour order.
void encodeBlock(Format format, const uint8_t px[16][4], Bytes& out) {
    uint8_t channel[16];
    auto take = [&](int c) {
        for (int i = 0; i < 16; ++i) channel[i] = px[i][c];
    };
    switch (format) {
        case Format::BC1:
            encodeColourBlock(px, true, out);
            break;
        case Format::BC2:
            // Explicit 4-bit alpha, two pixels per byte with the earlier one in the low half:
            // alphas 255 and 0 give 0x0F.
            for (int i = 0; i < 16; i += 2)
                out.push_back(static_cast<uint8_t>(scale(px[i][3], 15) | scale(px[i + 1][3], 15) << 4));
            encodeColourBlock(px, false, out);
            break;
        case Format::BC3:
            take(3);
            encodeChannelBlock(channel, out);
            encodeColourBlock(px, false, out);
            break;
        case Format::BC4:
            take(0);
            encodeChannelBlock(channel, out);
            break;
        case Format::BC5:
            take(0);
            encodeChannelBlock(channel, out);
            take(1);
            encodeChannelBlock(channel, out);
            break;
        default:
            break;
    }
}

// Appends one pixel in little-endian order, which is why A8R8G8B8 starts with blue. The 16-bit
// formats are packed into one value first, and A1R5G5B5 reduces alpha to one bit with the
// threshold at 128.
void encodePixel(Format format, const uint8_t* p, Bytes& out) {
    switch (format) {
        case Format::A8R8G8B8: out.insert(out.end(), {p[2], p[1], p[0], p[3]}); break;
        case Format::X8R8G8B8: out.insert(out.end(), {p[2], p[1], p[0], uint8_t{0xFF}}); break;
        case Format::A8B8G8R8: out.insert(out.end(), {p[0], p[1], p[2], p[3]}); break;
        case Format::R5G6B5: put16(out, to565(p)); break;
        case Format::A1R5G5B5:
            put16(out, static_cast<uint16_t>((p[3] >= 128 ? 0x8000 : 0) | scale(p[0], 31) << 10 |
                                             scale(p[1], 31) << 5 | scale(p[2], 31)));
            break;
        case Format::A4R4G4B4:
            put16(out, static_cast<uint16_t>(scale(p[3], 15) << 12 | scale(p[0], 15) << 8 | scale(p[1], 15) << 4 |
                                             scale(p[2], 15)));
            break;
        case Format::L8: out.push_back(luminance(p)); break;
        case Format::A8L8: out.insert(out.end(), {luminance(p), p[3]}); break;
        case Format::A8: out.push_back(p[3]); break;
        default: break;
    }
}

struct PixelFormatFields {
    uint32_t flags, fourCC, bits, r, g, b, a;
};

PixelFormatFields pixelFormat(const DdsHeaderOptions& o) {
    const uint32_t fourCCFlag = o.fourCCFlag ? 0x4 : 0;
    // A DXGI format replaces the fourCC whatever o.format is, but ddsHeader still takes the pitch
    // from o.format, so the caller must choose the two to match.
    if (o.dxgiFormat) return {fourCCFlag, fourCC("DX10"), 0, 0, 0, 0, 0};
    switch (o.format) {
        case Format::BC1: return {fourCCFlag, fourCC("DXT1"), 0, 0, 0, 0, 0};
        case Format::BC2: return {fourCCFlag, fourCC("DXT3"), 0, 0, 0, 0, 0};
        case Format::BC3: return {fourCCFlag, fourCC("DXT5"), 0, 0, 0, 0, 0};
        case Format::BC4: return {fourCCFlag, fourCC("ATI1"), 0, 0, 0, 0, 0};
        case Format::BC5: return {fourCCFlag, fourCC("ATI2"), 0, 0, 0, 0, 0};
        case Format::A8R8G8B8: return {0x41, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
        case Format::X8R8G8B8: return {0x40, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0};
        case Format::A8B8G8R8: return {0x41, 0, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
        case Format::R5G6B5: return {0x40, 0, 16, 0xF800, 0x07E0, 0x001F, 0};
        case Format::A1R5G5B5: return {0x41, 0, 16, 0x7C00, 0x03E0, 0x001F, 0x8000};
        case Format::A4R4G4B4: return {0x41, 0, 16, 0x0F00, 0x00F0, 0x000F, 0xF000};
        case Format::L8: return {0x20000, 0, 8, 0xFF, 0, 0, 0};
        case Format::A8L8: return {0x20001, 0, 16, 0xFF, 0, 0, 0xFF00};
        case Format::A8: return {0x2, 0, 8, 0, 0, 0, 0xFF};
    }
    return {};
}

}  // namespace

// Sizes are halved downwards but never below 1, so 5 x 1 becomes 2 x 1. For an odd width above 1
// the last column is not sampled; for a width of 1 both samples fall on column 0. The + 2 rounds
// the mean to nearest.
RgbaImage halfSize(const RgbaImage& image) {
    const uint32_t w = std::max<uint32_t>(1, image.width / 2);
    const uint32_t h = std::max<uint32_t>(1, image.height / 2);
    RgbaImage half(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t x0 = std::min(2 * x, image.width - 1), x1 = std::min(2 * x + 1, image.width - 1);
            const uint32_t y0 = std::min(2 * y, image.height - 1), y1 = std::min(2 * y + 1, image.height - 1);
            for (int c = 0; c < 4; ++c)
                half.at(x, y)[c] = static_cast<uint8_t>(
                    (image.at(x0, y0)[c] + image.at(x1, y0)[c] + image.at(x0, y1)[c] + image.at(x1, y1)[c] + 2) / 4);
        }
    return half;
}

Bytes encodeLevel(Format format, const RgbaImage& image) {
    Bytes out;
    if (dds::isCompressed(format)) {
        // Rounds up to whole blocks: a 5 x 5 picture takes 2 x 2 blocks, and a 1 x 1 mip level
        // still takes one.
        const uint32_t bw = (image.width + 3) / 4, bh = (image.height + 3) / 4;
        out.reserve(static_cast<size_t>(bw) * bh * dds::blockBytes(format));
        uint8_t px[16][4];
        for (uint32_t by = 0; by < bh; ++by)
            for (uint32_t bx = 0; bx < bw; ++bx) {
                gatherBlock(image, bx, by, px);
                encodeBlock(format, px, out);
            }
        return out;
    }
    out.reserve(static_cast<size_t>(image.width) * image.height * dds::bytesPerPixel(format));
    for (size_t i = 0; i < static_cast<size_t>(image.width) * image.height; ++i)
        encodePixel(format, image.pixels.data() + 4 * i, out);
    return out;
}

Bytes ddsHeader(const DdsHeaderOptions& o) {
    const bool compressed = dds::isCompressed(o.format);
    const PixelFormatFields pf = pixelFormat(o);
    ByteWriter w(EndianMode::Little);
    w.magic("DDS ");
    // The header size, which does not count the four magic bytes before it.
    w.u32(124);
    uint32_t flags = 0x1 | 0x2 | 0x4 | 0x1000;  // caps, height, width, pixel format
    flags |= compressed ? 0x80000 : 0x8;        // linear size or pitch
    // The flag can be left out while the count below is still written, so the two must be tested
    // separately.
    if (o.mipCount > 1 && o.mipCountFlag) flags |= 0x20000;
    w.u32(flags);
    w.u32(o.height);
    w.u32(o.width);
    // For compressed formats this is the size of the whole top level, otherwise the bytes of one
    // row: 5 x 5 in BC1 gives 2 * 2 * 8 = 32.
    uint64_t pitch = compressed ? uint64_t{(o.width + 3) / 4} * ((o.height + 3) / 4) * dds::blockBytes(o.format)
                                : uint64_t{o.width} * dds::bytesPerPixel(o.format);
    w.u32(static_cast<uint32_t>(pitch));
    w.u32(0);                                 // depth
    w.u32(o.mipCount > 1 ? o.mipCount : 0);   // mip levels
    w.pad(44);                                // reserved
    w.u32(32);
    w.u32(pf.flags);
    w.u32(pf.fourCC);
    w.u32(pf.bits);
    w.u32(pf.r);
    w.u32(pf.g);
    w.u32(pf.b);
    w.u32(pf.a);
    uint32_t caps = 0x1000;  // texture
    if (o.mipCount > 1 && o.mipCountFlag) caps |= 0x400000 | 0x8;
    if (o.cubeMap) caps |= 0x8;
    w.u32(caps);
    // The cube bit together with six face bits.
    w.u32(o.cubeMap ? 0x200 | 0xFC00 : 0);
    w.pad(12);
    if (o.dxgiFormat) {
        w.u32(o.dxgiFormat);
        w.u32(3);                    // 2D texture
        w.u32(o.cubeMap ? 0x4 : 0);  // cube flag
        // A cube map counts as one array element here, not six.
        w.u32(1);                    // array size
        w.u32(0);
    }
    return w.take();
}

// The surfaces are joined without padding or a size table, so a reader finds them by computing
// sizes from the header. Their number, order and lengths must follow from `options`.
Bytes writeDds(const DdsHeaderOptions& options, const std::vector<Bytes>& surfaces) {
    Bytes out = ddsHeader(options);
    for (const Bytes& s : surfaces) out.insert(out.end(), s.begin(), s.end());
    return out;
}

namespace {

// Counts levels down to 1 x 1 by the longer side: 8 x 2 gives 8, 4, 2, 1, so 4. Shifting rounds
// down just as halfSize does, so the count and the pictures agree.
uint32_t chainLength(uint32_t width, uint32_t height) {
    uint32_t n = 1;
    for (uint32_t m = std::max(width, height); m > 1; m >>= 1) ++n;
    return n;
}

// `image` is taken by value because it is replaced by its own half for the next level. The last
// level is not halved.
void appendChain(Format format, RgbaImage image, uint32_t levels, std::vector<Bytes>& surfaces) {
    for (uint32_t i = 0; i < levels; ++i) {
        surfaces.push_back(encodeLevel(format, image));
        if (i + 1 < levels) image = halfSize(image);
    }
}

}  // namespace

Bytes writeDdsImage(Format format, const RgbaImage& image, uint32_t mipCount) {
    // A request beyond the full chain is cut to it, so 10 levels for an 8 x 8 picture become 4.
    const uint32_t levels = mipCount == 0 ? chainLength(image.width, image.height)
                                          : std::min(mipCount, chainLength(image.width, image.height));
    DdsHeaderOptions o;
    o.format = format;
    o.width = image.width;
    o.height = image.height;
    o.mipCount = levels;
    std::vector<Bytes> surfaces;
    appendChain(format, image, levels, surfaces);
    return writeDds(o, surfaces);
}

Bytes writeDdsCube(Format format, const std::vector<RgbaImage>& faces, uint32_t mipCount) {
    if (faces.size() != 6) throw std::invalid_argument("a cube map has six faces");
    // The first face's width stands for both sides of all faces in the header, while appendChain
    // encodes each face by its own size. The faces must therefore be square and equal.
    const uint32_t size = faces[0].width;
    const uint32_t levels = mipCount == 0 ? chainLength(size, size) : std::min(mipCount, chainLength(size, size));
    DdsHeaderOptions o;
    o.format = format;
    o.width = size;
    o.height = size;
    o.mipCount = levels;
    o.cubeMap = true;
    std::vector<Bytes> surfaces;
    for (const RgbaImage& face : faces) appendChain(format, face, levels, surfaces);
    return writeDds(o, surfaces);
}

}  // namespace tavox::writers
