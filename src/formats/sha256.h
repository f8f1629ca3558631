#pragma once
// SHA-256 (FIPS 180-4), to tell whether a file changed: of bytes in memory
// and of whole files, as 64 lower-case hexadecimal digits.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tavox {

class Sha256 {
public:
    Sha256();
    void update(const void* data, size_t size);
    // The digest; the object is spent afterwards.
    std::array<uint8_t, 32> finish();
    // The digest as 64 lower-case hexadecimal digits.
    std::string hex();

private:
    void block(const uint8_t* p);
    uint32_t h_[8];
    uint8_t buffer_[64];
    size_t used_ = 0;
    uint64_t length_ = 0;
};

std::string sha256Hex(const void* data, size_t size);
// The digest of a whole file; none when it cannot be read.
std::optional<std::string> sha256OfFile(const std::string& path);

}  // namespace tavox
