/*
 * Encodes one texture level into the bytes of its pixel format. encodeLevel sizes the output first
 * and hands out rows as tasks; each task writes its own byte range, so tasks share no output. For
 * compressed formats a task gathers 4x4 blocks, and encodeBlock sends colour through libsquish and
 * an endpoint refinement, and alpha or single channels through an endpoint search. Errors are
 * squared differences against what the decoder makes of a block, so the palettes here must stay
 * equal to the decoder's. Uncompressed pixels go through encodePixel and its nearest-code tables.
 */
#include "formats/block_encoder.h"

#include <squish.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace tavox::texture {

namespace {

using dds::Format;

// Pixel rows per task for uncompressed formats. A level 40 rows high makes three tasks of 16, 16
// and 8 rows.
constexpr uint32_t kRowsPerTask = 16;
// Colour error weights: plain RGB.
float kUniform[3] = {1.0f, 1.0f, 1.0f};
// A pixel whose transparency comes out wrong counts as far off as a colour can be.
constexpr uint32_t kWrongAlpha = 3 * 255 * 255;

// Pixel i sits at column i % 4 and row i / 4. The decoder's output and libsquish's mask use the
// same order, so one index serves all three.
struct Block {
    uint8_t px[16][4];  // rows top first; the pixels outside the level repeat none
    uint32_t mask = 0;  // bit i: pixel i lies inside the level
};

// Pixels beyond the right or bottom edge stay zero with their mask bit clear. In a level 6 wide
// and at least 4 high, block column 1 holds pixels 4 and 5 of each row, which gives the mask
// 0x3333.
Block gather(const Picture& level, uint32_t bx, uint32_t by) {
    Block b{};
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            const uint32_t px = bx * 4 + x, py = by * 4 + y;
            if (px >= level.width || py >= level.height) continue;
            std::memcpy(b.px[y * 4 + x], level.at(px, py), 4);
            b.mask |= 1u << (y * 4 + x);
        }
    return b;
}

// --- Colour ----------------------------------------------------------------

uint32_t colourError(Format format, const uint8_t* colour, const Block& b) {
    // Measures the block with the indices it already stores, unlike fitIndices, which chooses new
    // ones.
    uint8_t block[16] = {};
    uint8_t out[16][4];
    if (format == Format::BC1) {
        dds::decodeCompressedBlock(Format::BC1, colour, out);
    } else {
        // DXT3 and DXT5 keep colour in bytes 8 to 15 and decode it alike, so BC3 serves for both.
        // The alpha from the zeroed first half is not compared.
        std::memcpy(block + 8, colour, 8);
        dds::decodeCompressedBlock(Format::BC3, block, out);
    }
    uint32_t error = 0;
    for (int i = 0; i < 16; ++i) {
        if (!(b.mask >> i & 1)) continue;
        for (int c = 0; c < 3; ++c) {
            const int d = int{out[i][c]} - b.px[i][c];
            error += static_cast<uint32_t>(d * d);
        }
        // Only alpha 0 counts as transparent here; alpha 1 is as opaque as 255.
        if (format == Format::BC1 && (out[i][3] == 0) != (b.px[i][3] == 0)) error += kWrongAlpha;
    }
    return error;
}

// The four colours (RGBA) a colour block with these endpoints decodes to.
void colourPalette(Format format, uint16_t c0, uint16_t c1, uint8_t palette[4][4]) {
    // Asks the decoder for the palette instead of computing it, so its rounding and its choice of
    // mode are taken over exactly.
    uint8_t block[16] = {};
    uint8_t* colour = format == Format::BC1 ? block : block + 8;
    colour[0] = static_cast<uint8_t>(c0), colour[1] = static_cast<uint8_t>(c0 >> 8);
    colour[2] = static_cast<uint8_t>(c1), colour[3] = static_cast<uint8_t>(c1 >> 8);
    // 0xE4 is 11 10 01 00 in binary, and the lowest pair belongs to pixel 0.
    colour[4] = 0xE4;  // pixels 0 to 3 take indices 0 to 3
    uint8_t px[16][4];
    dds::decodeCompressedBlock(format == Format::BC1 ? Format::BC1 : Format::BC3, block, px);
    std::memcpy(palette, px, 16);
}

// The closest indices for the endpoints; the block's error with them.
uint32_t fitIndices(Format format, const Block& b, uint16_t c0, uint16_t c1, uint32_t& indices) {
    uint8_t palette[4][4];
    colourPalette(format, c0, c1, palette);
    // In this mode index 3 is transparent black and only indices 0 to 2 are colours.
    const bool threeColours = format == Format::BC1 && c0 <= c1;
    indices = 0;
    uint32_t error = 0;
    for (int i = 0; i < 16; ++i) {
        if (!(b.mask >> i & 1)) continue;
        if (format == Format::BC1 && b.px[i][3] == 0) {
            // The four-colour mode has no transparent entry, so the pixel keeps index 0 and pays
            // the full penalty. That makes a mode without transparency expensive for a block that
            // needs it.
            if (threeColours) indices |= 3u << (2 * i);
            else error += kWrongAlpha;
            continue;
        }
        uint32_t best = std::numeric_limits<uint32_t>::max(), index = 0;
        // An opaque pixel must not take index 3 of the three-colour mode, or it would turn
        // transparent.
        for (uint32_t k = 0; k < (threeColours ? 3u : 4u); ++k) {
            uint32_t e = 0;
            for (int c = 0; c < 3; ++c) {
                const int d = int{palette[k][c]} - b.px[i][c];
                e += static_cast<uint32_t>(d * d);
            }
            // The strict comparison keeps the lowest index on a tie, so equal endpoints give index
            // 0 for opaque pixels.
            if (e < best) best = e, index = k;
        }
        error += best;
        indices |= index << (2 * i);
    }
    return error;
}

// Moves each endpoint channel one step either way while that brings the
// block closer to the picture as our decoder reads it (libsquish fits in
// exact thirds; the decoder rounds). Keeps a DXT1 block's mode.
void refineColour(Format format, const Block& b, uint8_t colour[8]) {
    uint16_t c[2] = {static_cast<uint16_t>(colour[0] | colour[1] << 8), static_cast<uint16_t>(colour[2] | colour[3] << 8)};
    // The order of the endpoints is what selects the mode of a DXT1 block, so it is noted before
    // anything moves.
    const bool fourColours = c[0] > c[1];
    uint32_t indices;
    uint32_t best = fitIndices(format, b, c[0], c[1], indices);
    if (best > colourError(format, colour, b)) return;  // never worse than what came in
    struct Field {
        int shift, top;
    };
    // Position and largest value of red, green and blue in a 5:6:5 endpoint.
    static const Field kFields[3] = {{11, 31}, {5, 63}, {0, 31}};
    // A pass makes up to 12 trials: two endpoints, three channels, two directions. An improvement
    // is taken at once and later trials start from it; the second pass runs only if the first
    // moved something.
    for (int pass = 0; pass < 2 && best > 0; ++pass) {
        bool moved = false;
        for (int e = 0; e < 2; ++e)
            for (const Field& f : kFields)
                for (int step : {-1, 1}) {
                    const int v = (c[e] >> f.shift & f.top) + step;
                    // A value outside the field would spill into the neighbouring channel.
                    if (v < 0 || v > f.top) continue;
                    uint16_t trial[2] = {c[0], c[1]};
                    // Clears the field and puts the new value in. Green going from 10 to 11 clears
                    // 0x07E0 and sets 11 << 5, or 0x0160.
                    trial[e] = static_cast<uint16_t>((trial[e] & ~(f.top << f.shift)) | v << f.shift);
                    // Crossing the order would change what indices 2 and 3 mean. DXT3 and DXT5
                    // ignore the order, so they may cross.
                    if (format == Format::BC1 && (trial[0] > trial[1]) != fourColours) continue;
                    uint32_t trialIndices;
                    const uint32_t error = fitIndices(format, b, trial[0], trial[1], trialIndices);
                    // Endpoints and indices are kept together, since the indices fit only the
                    // palette they were chosen for.
                    if (error < best) best = error, c[0] = trial[0], c[1] = trial[1], indices = trialIndices, moved = true;
                }
        if (!moved) break;
    }
    colour[0] = static_cast<uint8_t>(c[0]), colour[1] = static_cast<uint8_t>(c[0] >> 8);
    colour[2] = static_cast<uint8_t>(c[1]), colour[3] = static_cast<uint8_t>(c[1] >> 8);
    for (int i = 0; i < 4; ++i) colour[4 + i] = static_cast<uint8_t>(indices >> (8 * i));
}

// The colour half of the block (8 bytes) and, for DXT5, libsquish's alpha half.
void encodeColour(Format format, const Block& b, uint8_t colour[8], uint8_t squishAlpha[8]) {
    const int kind = format == Format::BC1 ? squish::kDxt1 : format == Format::BC2 ? squish::kDxt3 : squish::kDxt5;
    uint8_t out[16];
    // The mask keeps pixels outside the level from pulling the endpoints towards their zero
    // filling.
    squish::CompressMasked(&b.px[0][0], static_cast<int>(b.mask), out, kind | squish::kColourClusterFit, kUniform);
    // A DXT1 block is colour alone; the other two have 8 bytes of alpha in front.
    std::memcpy(colour, kind == squish::kDxt1 ? out : out + 8, 8);
    if (squishAlpha && kind == squish::kDxt5) std::memcpy(squishAlpha, out, 8);
    refineColour(format, b, colour);
}

// --- Interpolated channels (DXT5 alpha, BC4, BC5) -------------------------

uint8_t mix(uint32_t a, uint32_t wa, uint32_t b, uint32_t wb) {
    // Adding d / 2 rounds to nearest: mix(10, 1, 20, 2) is (10 + 40 + 1) / 3 = 17. It must round
    // as the decoder's mix does, or the errors measured here would be wrong.
    const uint32_t d = wa + wb;
    return static_cast<uint8_t>((wa * a + wb * b + d / 2) / d);
}

// The eight values a block with these endpoints holds, as the decoder makes them.
std::array<uint8_t, 8> channelPalette(uint8_t a0, uint8_t a1) {
    std::array<uint8_t, 8> v{a0, a1, 0, 0, 0, 0, 0, 0};
    // Endpoints 70 and 0 give 70, 0, 60, 50, 40, 30, 20, 10. Endpoints 10 and 60 take the other
    // branch and give 10, 60, 20, 30, 40, 50, 0, 255.
    if (a0 > a1) {
        for (uint32_t i = 1; i <= 6; ++i) v[i + 1] = mix(a0, 7 - i, a1, i);
    } else {
        for (uint32_t i = 1; i <= 4; ++i) v[i + 1] = mix(a0, 5 - i, a1, i);
        v[6] = 0;
        v[7] = 255;
    }
    return v;
}

// Encodes `values` with the endpoints; returns the squared error.
uint32_t channelWith(uint8_t a0, uint8_t a1, const uint8_t values[16], uint32_t mask, uint8_t out[8]) {
    const std::array<uint8_t, 8> palette = channelPalette(a0, a1);
    uint64_t bits = 0;
    uint32_t error = 0;
    for (int i = 0; i < 16; ++i) {
        // Pixels outside the level keep index 0 and add no error.
        if (!(mask >> i & 1)) continue;
        uint32_t bestIndex = 0, best = std::numeric_limits<uint32_t>::max();
        for (uint32_t k = 0; k < 8; ++k) {
            const int d = int{palette[k]} - values[i];
            const auto e = static_cast<uint32_t>(d * d);
            if (e < best) best = e, bestIndex = k;
        }
        error += best;
        bits |= uint64_t{bestIndex} << (3 * i);
    }
    out[0] = a0;
    out[1] = a1;
    // Sixteen 3-bit indices make 48 bits, stored low byte first behind the two endpoints.
    for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
    return error;
}

// The error of a finished block with its stored indices, comparable with the result of channelWith
// over the same mask.
uint32_t channelError(const uint8_t block[8], const uint8_t values[16], uint32_t mask) {
    const std::array<uint8_t, 8> palette = channelPalette(block[0], block[1]);
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= uint64_t{block[2 + i]} << (8 * i);
    uint32_t error = 0;
    for (int i = 0; i < 16; ++i) {
        if (!(mask >> i & 1)) continue;
        const int d = int{palette[bits >> (3 * i) & 7]} - values[i];
        error += static_cast<uint32_t>(d * d);
    }
    return error;
}

// The endpoints searched: each end up to this far inside the values' range.
constexpr int kSearch = 2;

// The closest block of the two modes around the values' extremes, or
// `candidate` (libsquish's block) when that is closer.
void encodeChannel(const uint8_t values[16], uint32_t mask, const uint8_t* candidate, uint8_t out[8]) {
    // The inner range leaves out 0 and 255, which one mode holds exactly. Values 0, 100, 120 and
    // 255 give inner ends 100 and 120, so the first trial has error 0 and the search stops.
    int lo = 255, hi = 0, innerLo = 255, innerHi = 0;
    for (int i = 0; i < 16; ++i) {
        if (!(mask >> i & 1)) continue;
        lo = std::min<int>(lo, values[i]), hi = std::max<int>(hi, values[i]);
        if (values[i] != 0 && values[i] != 255) innerLo = std::min<int>(innerLo, values[i]), innerHi = std::max<int>(innerHi, values[i]);
    }
    uint32_t best = std::numeric_limits<uint32_t>::max();
    uint8_t trial[8];
    const auto consider = [&](int a0, int a1) {
        const uint32_t error = channelWith(static_cast<uint8_t>(a0), static_cast<uint8_t>(a1), values, mask, trial);
        // Only a strictly smaller error replaces `out`, so the earlier trial wins a tie. The first
        // trial is below the starting maximum, so `out` is always filled.
        if (error < best) best = error, std::memcpy(out, trial, 8);
    };
    if (lo > hi) lo = hi = 0;  // no pixel inside the level
    // Six values between the ends, 0 and 255 beside them (a0 <= a1).
    if (innerLo > innerHi) innerLo = innerHi = lo;
    // Up to nine endpoint pairs are tried. The pair with no inward step is tried even when the
    // range is a single value.
    for (int dl = 0; dl <= kSearch && best; ++dl)
        for (int dh = 0; dh <= kSearch && best; ++dh)
            if (innerLo + dl <= innerHi - dh || (dl == 0 && dh == 0)) consider(std::min(innerLo + dl, innerHi), std::max(innerHi - dh, innerLo));
    // Eight values from a0 down to a1 (a0 > a1).
    for (int dl = 0; dl <= kSearch && best; ++dl)
        for (int dh = 0; dh <= kSearch && best; ++dh)
            if (hi - dh > lo + dl) consider(hi - dh, lo + dl);
    // The candidate is compared last and needs a strictly smaller error to replace the block found
    // by the search.
    if (candidate && best && channelError(candidate, values, mask) < best) std::memcpy(out, candidate, 8);
}

void channelOf(const Block& b, int channel, uint8_t values[16]) {
    for (int i = 0; i < 16; ++i) values[i] = b.px[i][channel];
}

void encodeBlock(Format format, const Block& b, uint8_t* out) {
    uint8_t values[16];
    switch (format) {
        case Format::BC1:
            encodeColour(format, b, out, nullptr);
            break;
        case Format::BC2:
            for (int i = 0; i < 16; i += 2) {
                // Rounds alpha to the nearest of 16 steps of 17: 127 gives 7, decoded as 119, and
                // 128 gives 8, decoded as 136. The even pixel takes the low nibble.
                const auto nibble = [&](int k) { return static_cast<uint8_t>((b.px[k][3] + 8) / 17); };
                out[i / 2] = static_cast<uint8_t>(nibble(i) | nibble(i + 1) << 4);
            }
            encodeColour(format, b, out + 8, nullptr);
            break;
        case Format::BC3: {
            uint8_t squishAlpha[8];
            // Must run before encodeChannel, because it fills squishAlpha with the candidate used
            // there.
            encodeColour(format, b, out + 8, squishAlpha);
            channelOf(b, 3, values);
            encodeChannel(values, b.mask, squishAlpha, out);
            break;
        }
        case Format::BC4:
        case Format::BC5: {
            uint8_t squishBlock[16];
            squish::CompressMasked(&b.px[0][0], static_cast<int>(b.mask), squishBlock,
                                   format == Format::BC4 ? squish::kBc4 : squish::kBc5);
            // BC4 stores red alone; BC5 stores red and then green, 8 bytes apiece.
            for (int c = 0; c < (format == Format::BC4 ? 1 : 2); ++c) {
                channelOf(b, c, values);
                encodeChannel(values, b.mask, squishBlock + 8 * c, out + 8 * c);
            }
            break;
        }
        default:
            break;
    }
}

// --- Uncompressed ----------------------------------------------------------

// For each 8-bit value, the n-bit code that our decoder expands closest to it.
struct Codes {
    std::array<uint8_t, 256> bits4, bits5, bits6;
    Codes() {
        const auto fill = [](std::array<uint8_t, 256>& table, int bits) {
            const int top = (1 << bits) - 1;
            for (int v = 0; v < 256; ++v) {
                int best = 0, bestError = 1 << 30;
                for (int c = 0; c <= top; ++c) {
                    // These expansions must match the decoder's expandBits. For 100 in 5 bits,
                    // code 12 expands to 99 and code 13 to 107, so 12 is stored.
                    const int e = bits == 4 ? c * 17 : bits == 5 ? (c << 3 | c >> 2) : (c << 2 | c >> 4);
                    if (std::abs(e - v) < bestError) bestError = std::abs(e - v), best = c;
                }
                table[static_cast<size_t>(v)] = static_cast<uint8_t>(best);
            }
        };
        fill(bits4, 4);
        fill(bits5, 5);
        fill(bits6, 6);
    }
};

const Codes& codes() {
    // Built on first use; C++ makes this initialisation happen once even if several threads arrive
    // together.
    static const Codes table;
    return table;
}

void put16(uint8_t* out, uint32_t v) {
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
}

// The inverse of the decoder's decodePixel, from pixels in R, G, B, A order. The luminance formats
// take red as the grey value.
void encodePixel(Format format, const uint8_t* p, uint8_t* out) {
    const Codes& k = codes();
    switch (format) {
        case Format::A8R8G8B8: out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = p[3]; break;
        case Format::X8R8G8B8: out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = 255; break;
        case Format::A8B8G8R8: std::memcpy(out, p, 4); break;
        case Format::R5G6B5: put16(out, uint32_t{k.bits5[p[0]]} << 11 | uint32_t{k.bits6[p[1]]} << 5 | k.bits5[p[2]]); break;
        case Format::A1R5G5B5:
            put16(out, uint32_t{p[3] >= 128} << 15 | uint32_t{k.bits5[p[0]]} << 10 | uint32_t{k.bits5[p[1]]} << 5 |
                           k.bits5[p[2]]);
            break;
        case Format::A4R4G4B4:
            put16(out, uint32_t{k.bits4[p[3]]} << 12 | uint32_t{k.bits4[p[0]]} << 8 | uint32_t{k.bits4[p[1]]} << 4 |
                           k.bits4[p[2]]);
            break;
        case Format::L8: out[0] = p[0]; break;
        case Format::A8L8: out[0] = p[0], out[1] = p[3]; break;
        case Format::A8: out[0] = p[3]; break;
        default: break;
    }
}

}  // namespace

size_t levelBytes(Format format, uint32_t width, uint32_t height) {
    // Partial blocks count as whole ones: a 5x5 level in DXT1 is 2 x 2 blocks of 8 bytes, or 32.
    if (dds::isCompressed(format)) return size_t{(width + 3) / 4} * ((height + 3) / 4) * dds::blockBytes(format);
    return size_t{width} * height * dds::bytesPerPixel(format);
}

std::vector<uint8_t> encodeLevel(const Picture& level, const LevelPlan& plan, const RunTasks& run, WorkCounter* work) {
    const Format format = plan.format;
    // Sized before the tasks start and not resized afterwards, so the pointers they write through
    // stay valid.
    std::vector<uint8_t> bytes(levelBytes(format, level.width, level.height));
    if (dds::isCompressed(format)) {
        const uint32_t columns = (level.width + 3) / 4, rows = (level.height + 3) / 4;
        const size_t step = dds::blockBytes(format);
        run(rows, [&](size_t by) {
            for (uint32_t bx = 0; bx < columns; ++bx)
                encodeBlock(format, gather(level, bx, static_cast<uint32_t>(by)),
                            bytes.data() + (by * columns + bx) * step);
            // The last block row may hang over the edge: with height 10, row 2 counts 10 - 8 = 2
            // pixel rows, not 4.
            if (work) work->add(int64_t{level.width} * std::min<int64_t>(4, level.height - int64_t(by) * 4));
        });
        return bytes;
    }
    const size_t bpp = dds::bytesPerPixel(format);
    const size_t tasks = (level.height + kRowsPerTask - 1) / kRowsPerTask;
    run(tasks, [&](size_t task) {
        const uint32_t y0 = static_cast<uint32_t>(task) * kRowsPerTask;
        // The last task ends at the level's height.
        const uint32_t y1 = std::min(level.height, y0 + kRowsPerTask);
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = 0; x < level.width; ++x)
                encodePixel(format, level.at(x, y), bytes.data() + (size_t{y} * level.width + x) * bpp);
        if (work) work->add(int64_t{level.width} * (y1 - y0));
    });
    return bytes;
}

}  // namespace tavox::texture
