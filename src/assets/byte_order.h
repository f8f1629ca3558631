#pragma once
// Reading game data in either byte order.
//
// PC files are little-endian, console files big-endian, and nothing in the
// files tells them apart: every read of a multi-byte value takes the mode the
// user chose. Reads never report failure themselves; a read past the end of
// the file stores the bytes that exist, leaves the rest of the destination
// as it was and fails the stream until the next seek (see InputStream).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "assets/input_stream.h"

namespace tavox {

enum class EndianMode { Little = 0, Big = 1 };

// One run of equally wide fields of a packed record: `count` fields of
// `width` bytes (1, 2 or 4). One-byte fields are byte groups and never swapped.
struct FieldRun {
    uint8_t width;
    uint16_t count;
};

// The field list of a packed record, in file order.
struct RecordLayout {
    static constexpr size_t kMaxRuns = 16;
    FieldRun runs[kMaxRuns]{};
    size_t runCount = 0;
    size_t size = 0;

    constexpr RecordLayout(std::initializer_list<FieldRun> list) {
        for (const FieldRun& r : list) {
            runs[runCount++] = r;
            size += static_cast<size_t>(r.width) * r.count;
        }
    }
};

void readU8(EndianMode mode, InputStream& in, uint8_t& out);
void readU16(EndianMode mode, InputStream& in, uint16_t& out);
void readU32(EndianMode mode, InputStream& in, uint32_t& out);
void readBytes(EndianMode mode, InputStream& in, void* out, size_t n);
void readU16Array(EndianMode mode, InputStream& in, uint16_t* out, size_t n);
void readU32Array(EndianMode mode, InputStream& in, uint32_t* out, size_t n);
void readF32Array(EndianMode mode, InputStream& in, float* out, size_t n);
void readRecord(EndianMode mode, InputStream& in, void* out, const RecordLayout& layout);
void readRecordArray(EndianMode mode, InputStream& in, void* out, size_t n, const RecordLayout& layout);

// 32 bytes; the text before the first NUL (all 32 characters when there is none).
std::string readName32(EndianMode mode, InputStream& in);
// An 8-bit count n, then n bytes; the text before the first NUL.
std::string readCountedString(EndianMode mode, InputStream& in);

// Convenience forms that start from zero.
inline uint16_t readU16(EndianMode mode, InputStream& in) { uint16_t v = 0; readU16(mode, in, v); return v; }
inline uint32_t readU32(EndianMode mode, InputStream& in) { uint32_t v = 0; readU32(mode, in, v); return v; }
inline uint8_t readU8(EndianMode mode, InputStream& in) { uint8_t v = 0; readU8(mode, in, v); return v; }

// The file position `offset` bytes after `base`. File positions are 32-bit,
// as in the game: a sum past 4 GiB wraps around, so that an offset can also
// reach data stored before its base. Every reader adds offsets through this.
inline int64_t offsetPosition(int64_t base, int64_t offset) {
    return static_cast<int64_t>(static_cast<uint32_t>(static_cast<uint64_t>(base) + static_cast<uint64_t>(offset)));
}

// Byte swapping of values held in memory.
inline uint16_t swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
inline uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }

// Swaps every field of `count` records in place, as the layout lists them.
void swapRecords(void* data, size_t count, const RecordLayout& layout);

}  // namespace tavox
