#pragma once
// A seekable, buffered, read-only view of one file.
//
// Reads that run past the end of the file deliver the bytes that exist and
// leave the stream failed; while failed, reads deliver nothing. A seek clears
// the failure. This is what lets format readers that seek to each structure
// before reading it survive one truncated read.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tavox {

class InputStream {
public:
    InputStream() = default;
    ~InputStream();
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;
    InputStream(InputStream&& other) noexcept;
    InputStream& operator=(InputStream&& other) noexcept;

    // Opens a file for reading; false when it cannot be opened.
    bool open(const std::string& path);
    // Reads from a caller-owned memory range (fuzzers, tests); no copy is made.
    void openMemory(const void* data, size_t size);
    void close();
    bool isOpen() const { return file_ != nullptr || memory_ != nullptr; }

    // Absolute seek; clears the failure. Seeking past the end is allowed
    // (the next read then fails). Negative positions fail the stream.
    bool seek(int64_t position);
    int64_t tell() const { return position_; }
    int64_t size() const { return size_; }
    int64_t remaining() const { return position_ < size_ ? size_ - position_ : 0; }

    bool failed() const { return failed_; }

    // Copies up to n bytes to dst; returns how many were copied. A short read
    // fails the stream. Reading from a failed stream copies nothing.
    size_t read(void* dst, size_t n);
    // Reads one byte; -1 at the end of the file or when failed (which then fails the stream).
    int get();
    // The file's descriptor for copies done by the system, or -1 (memory streams).
    int fd() const;

private:
    bool refill(int64_t at);

    std::FILE* file_ = nullptr;
    const unsigned char* memory_ = nullptr;
    int64_t size_ = 0;
    int64_t position_ = 0;
    bool failed_ = false;
    std::vector<unsigned char> buffer_;
    int64_t bufferStart_ = 0;   // file position of buffer_[0]
    size_t bufferLength_ = 0;   // valid bytes in buffer_
    size_t readAhead_ = 0;      // bytes the next refill reads; grows while reading runs on
};

}  // namespace tavox
