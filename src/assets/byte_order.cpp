/*
 * Reads integers, floats, packed records and short strings from a stream in the byte order the
 * caller chose. Every multi-byte read goes through readSwapped, which takes little-endian data
 * straight into the destination and passes big-endian data through a temporary buffer. Complete
 * records are then swapped in place by swapRecords, and a record cut off by the end of the file is
 * placed byte by byte. Strings are built on the plain byte reads, which ignore the mode.
 */
#include "assets/byte_order.h"

#include <cstring>
#include <vector>

namespace tavox {

namespace {

// Places the first `got` bytes of a big-endian record image `src` into `dst`
// field by field: the first byte of a wide field is its most significant one;
// bytes that were not read leave their destination bytes unchanged.
void placeBigPartial(const unsigned char* src, size_t got, unsigned char* dst, const RecordLayout& layout) {
    size_t offset = 0;
    for (size_t r = 0; r < layout.runCount; ++r) {
        const FieldRun& run = layout.runs[r];
        for (uint16_t f = 0; f < run.count; ++f) {
            for (size_t j = 0; j < run.width; ++j) {
                if (offset + j >= got) return;
                // With two bytes read of a four-byte field, they go to dst[3] and dst[2], the high
                // half of the value; dst[0] and dst[1] keep what they held.
                size_t target = run.width == 1 ? offset + j : offset + (run.width - 1 - j);
                dst[target] = src[offset + j];
            }
            offset += run.width;
        }
    }
}

void readSwapped(EndianMode mode, InputStream& in, void* out, size_t count, const RecordLayout& layout) {
    size_t total = count * layout.size;
    if (total == 0) return;
    if (mode == EndianMode::Little) {
        in.read(out, total);  // a short read fills the leading part only
        return;
    }
    // Big-endian bytes can't be read straight into the destination: a short read would overwrite
    // the wrong end of the last field. Up to 256 bytes, such as 64 four-byte values, need no heap
    // allocation.
    unsigned char stackBuf[256];
    std::vector<unsigned char> heap;
    unsigned char* tmp = stackBuf;
    if (total > sizeof stackBuf) {
        heap.resize(total);
        tmp = heap.data();
    }
    size_t got = in.read(tmp, total);
    auto* dst = static_cast<unsigned char*>(out);
    // If 10 bytes arrive for four-byte records, two are whole and swapped, the other 2 bytes go to
    // the third record, and later records stay untouched.
    size_t whole = got / layout.size;
    if (whole > 0) {
        std::memcpy(dst, tmp, whole * layout.size);
        swapRecords(dst, whole, layout);
    }
    if (whole < count && got % layout.size != 0)
        placeBigPartial(tmp + whole * layout.size, got % layout.size, dst + whole * layout.size, layout);
}

// Single-field layouts; an array read passes its length as the record count.
constexpr RecordLayout kU16{{2, 1}};
constexpr RecordLayout kU32{{4, 1}};

}  // namespace

void swapRecords(void* data, size_t count, const RecordLayout& layout) {
    auto* p = static_cast<unsigned char*>(data);
    // Common fast cases: arrays of one field width.
    if (layout.runCount == 1 && layout.runs[0].width == 2) {
        size_t n = count * layout.runs[0].count;
        for (size_t i = 0; i < n; ++i) {
            uint16_t v;
            // Copied through memcpy because a field of a packed record may lie at an address not
            // aligned for its type.
            std::memcpy(&v, p + 2 * i, 2);
            v = swap16(v);
            std::memcpy(p + 2 * i, &v, 2);
        }
        return;
    }
    if (layout.runCount == 1 && layout.runs[0].width == 4) {
        size_t n = count * layout.runs[0].count;
        for (size_t i = 0; i < n; ++i) {
            uint32_t v;
            std::memcpy(&v, p + 4 * i, 4);
            v = swap32(v);
            std::memcpy(p + 4 * i, &v, 4);
        }
        return;
    }
    for (size_t c = 0; c < count; ++c) {
        for (size_t r = 0; r < layout.runCount; ++r) {
            const FieldRun& run = layout.runs[r];
            if (run.width == 2) {
                for (uint16_t f = 0; f < run.count; ++f, p += 2) {
                    uint16_t v;
                    std::memcpy(&v, p, 2);
                    v = swap16(v);
                    std::memcpy(p, &v, 2);
                }
            } else if (run.width == 4) {
                for (uint16_t f = 0; f < run.count; ++f, p += 4) {
                    uint32_t v;
                    std::memcpy(&v, p, 4);
                    v = swap32(v);
                    std::memcpy(p, &v, 4);
                }
            } else {
                // Byte groups keep their order, but the pointer must still step over them to reach
                // the next run.
                p += static_cast<size_t>(run.width) * run.count;
            }
        }
    }
}

void readU8(EndianMode, InputStream& in, uint8_t& out) { in.read(&out, 1); }

void readU16(EndianMode mode, InputStream& in, uint16_t& out) { readSwapped(mode, in, &out, 1, kU16); }

void readU32(EndianMode mode, InputStream& in, uint32_t& out) { readSwapped(mode, in, &out, 1, kU32); }

void readBytes(EndianMode, InputStream& in, void* out, size_t n) { in.read(out, n); }

void readU16Array(EndianMode mode, InputStream& in, uint16_t* out, size_t n) { readSwapped(mode, in, out, n, kU16); }

void readU32Array(EndianMode mode, InputStream& in, uint32_t* out, size_t n) { readSwapped(mode, in, out, n, kU32); }

// Floats are swapped as 32-bit patterns, never handled as float values in the wrong byte order.
void readF32Array(EndianMode mode, InputStream& in, float* out, size_t n) { readSwapped(mode, in, out, n, kU32); }

void readRecord(EndianMode mode, InputStream& in, void* out, const RecordLayout& layout) {
    readSwapped(mode, in, out, 1, layout);
}

void readRecordArray(EndianMode mode, InputStream& in, void* out, size_t n, const RecordLayout& layout) {
    readSwapped(mode, in, out, n, layout);
}

std::string readName32(EndianMode mode, InputStream& in) {
    // Zeroed first, so that a name cut off by the end of the file stops at the last byte read.
    char buf[32] = {};
    readBytes(mode, in, buf, sizeof buf);
    return std::string(buf, strnlen(buf, sizeof buf));
}

std::string readCountedString(EndianMode mode, InputStream& in) {
    // If the count can't be read it stays 0, and the result is an empty string. The largest count,
    // 255, fits the buffer below.
    uint8_t n = 0;
    readU8(mode, in, n);
    char buf[256] = {};
    readBytes(mode, in, buf, n);
    return std::string(buf, strnlen(buf, n));
}

}  // namespace tavox
