/*
 * Gathers a file's bytes chunk by chunk, and offsets a copy of the identity matrix.
 */
#include "support/writer_helpers.h"

#include <cstdio>

namespace tavox::writers {

Bytes readFile(const std::string& path) {
    Bytes data;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // A file that fails to open looks the same to callers as an empty one.
    if (!f) return data;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    return data;
}

Matrix16 translation16(float x, float y, float z) {
    Matrix16 m = kIdentity16;
    // Translation sits in elements 12 to 14; the rest stay identity.
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

}  // namespace tavox::writers
