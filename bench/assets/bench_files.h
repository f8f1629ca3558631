#pragma once
// Large generated files for the benchmarks, written once to a temporary directory.
#include <cstdint>
#include <string>

#include "assets/byte_order.h"

namespace tavox::bench {

std::string benchDir();
// An EMB of `entries` entries (every 64th a nested container of 4 textures)
// totalling about `bytes` bytes.
std::string containerFile(EndianMode mode, int64_t bytes, int entries);
// An EMB of `entries` sound textures (every 64th a nested container of 4
// textures) totalling about `bytes` bytes: a file `tavox verify` accepts.
std::string texturesFile(EndianMode mode, int64_t bytes, int entries);
// An "#EMZ" of about `bytes` inflated bytes (a mixed, compressible container).
std::string emzFile(int64_t bytes);
// A plain file of `bytes` bytes.
std::string plainFile(int64_t bytes);

}  // namespace tavox::bench
