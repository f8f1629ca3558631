#pragma once
// Builds game files in memory in either byte order: the fixtures of the
// tests, the demo files and the fuzzers' seeds are all made with it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "assets/byte_order.h"

namespace tavox::writers {

using Bytes = std::vector<uint8_t>;

class ByteWriter {
public:
    explicit ByteWriter(EndianMode mode = EndianMode::Little) : mode_(mode) {}

    EndianMode mode() const { return mode_; }
    size_t size() const { return data_.size(); }
    const Bytes& data() const { return data_; }
    Bytes take() { return std::move(data_); }

    void u8(uint8_t v) { data_.push_back(v); }
    void u16(uint16_t v) { put(v, 2); }
    void u32(uint32_t v) { put(v, 4); }
    void f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        put(bits, 4);
    }
    void bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        data_.insert(data_.end(), b, b + n);
    }
    void bytes(const Bytes& b) { data_.insert(data_.end(), b.begin(), b.end()); }
    void magic(const char (&m)[5]) { bytes(m, 4); }
    // The text in a field of `width` bytes, NUL-padded (cut when longer).
    void fixedString(const std::string& s, size_t width) {
        size_t n = s.size() < width ? s.size() : width;
        bytes(s.data(), n);
        pad(width - n);
    }
    void cString(const std::string& s) {
        bytes(s.data(), s.size());
        u8(0);
    }
    void pad(size_t n, uint8_t v = 0) { data_.insert(data_.end(), n, v); }
    void alignTo(size_t a, uint8_t v = 0) {
        if (a > 1 && data_.size() % a) pad(a - data_.size() % a, v);
    }
    // Grows the data with zeros up to `position`.
    void padTo(size_t position) {
        if (data_.size() < position) pad(position - data_.size());
    }

    void patchU16(size_t at, uint16_t v) { patch(at, v, 2); }
    void patchU32(size_t at, uint32_t v) { patch(at, v, 4); }

private:
    void put(uint32_t v, int width) {
        size_t at = data_.size();
        data_.resize(at + width);
        patch(at, v, width);
    }
    void patch(size_t at, uint32_t v, int width) {
        if (data_.size() < at + width) data_.resize(at + width);
        for (int i = 0; i < width; ++i) {
            int shift = mode_ == EndianMode::Little ? 8 * i : 8 * (width - 1 - i);
            data_[at + i] = static_cast<uint8_t>(v >> shift);
        }
    }

    EndianMode mode_;
    Bytes data_;
};

// Writes bytes to a file; false on any failure.
bool writeFile(const std::string& path, const Bytes& data);

}  // namespace tavox::writers
