#include "formats/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace tavox {

namespace {

constexpr uint32_t kMaxSide = 0x7FFFFFFF;
// IDAT chunks are cut at this size; readers accept any split.
constexpr size_t kIdatChunk = size_t{1} << 20;

void putU32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// Appends one chunk: length, type, data, CRC of type and data.
void putChunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t size) {
    putU32(out, static_cast<uint32_t>(size));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    if (size) out.insert(out.end(), data, data + size);
    uLong crc = crc32(0L, Z_NULL, 0);
    // crc32 takes a 32-bit length: feed large chunks in pieces.
    const uint8_t* p = out.data() + typeAt;
    size_t left = size + 4;
    while (left > 0) {
        const uInt n = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
        crc = crc32(crc, p, n);
        p += n;
        left -= n;
    }
    putU32(out, static_cast<uint32_t>(crc));
}

}  // namespace

std::vector<uint8_t> encodePng(uint32_t width, uint32_t height, const uint8_t* rgba, size_t rgbaSize) {
    std::vector<uint8_t> png;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || !rgba) return png;
    const uint64_t rowBytes = uint64_t{width} * 4;
    if (rowBytes > rgbaSize / height) return png;

    // The deflate stream of the filtered rows (filter 0: each row as it is,
    // after its filter-type byte), made row by row without a second copy.
    std::vector<uint8_t> compressed;
    z_stream z{};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return png;
    uint8_t buffer[65536];
    auto drain = [&](int flush) {
        int rc;
        do {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            rc = deflate(&z, flush);
            compressed.insert(compressed.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END && rc != Z_STREAM_ERROR));
        return rc != Z_STREAM_ERROR;
    };
    bool ok = true;
    const uint8_t filter = 0;
    for (uint32_t y = 0; y < height && ok; ++y) {
        z.next_in = const_cast<Bytef*>(&filter);
        z.avail_in = 1;
        ok = drain(Z_NO_FLUSH);
        const uint8_t* row = rgba + y * rowBytes;
        uint64_t left = rowBytes;
        while (ok && left > 0) {
            const uInt n = static_cast<uInt>(std::min<uint64_t>(left, 1u << 30));
            z.next_in = const_cast<Bytef*>(row);
            z.avail_in = n;
            ok = drain(Z_NO_FLUSH);
            row += n;
            left -= n;
        }
    }
    ok = ok && drain(Z_FINISH);
    deflateEnd(&z);
    if (!ok) return png;

    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.reserve(compressed.size() + 64 + compressed.size() / kIdatChunk * 12);
    png.insert(png.end(), kSignature, kSignature + 8);
    uint8_t ihdr[13];
    const uint32_t dims[2] = {width, height};
    for (int i = 0; i < 2; ++i)
        for (int b = 0; b < 4; ++b) ihdr[4 * i + b] = static_cast<uint8_t>(dims[i] >> (24 - 8 * b));
    ihdr[8] = 8;   // bits per channel
    ihdr[9] = 6;   // colour type: RGBA
    ihdr[10] = 0;  // deflate
    ihdr[11] = 0;  // filtering method 0
    ihdr[12] = 0;  // no interlace
    putChunk(png, "IHDR", ihdr, sizeof ihdr);
    for (size_t at = 0; at < compressed.size(); at += kIdatChunk)
        putChunk(png, "IDAT", compressed.data() + at, std::min(kIdatChunk, compressed.size() - at));
    putChunk(png, "IEND", nullptr, 0);
    return png;
}

}  // namespace tavox
