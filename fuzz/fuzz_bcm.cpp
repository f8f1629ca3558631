// Reads arbitrary bytes as a BCM block, in the byte order chosen by the
// first byte, checks that it holds together, and lists its three tables as
// the BCM view does.
#include <cstddef>
#include <cstdint>

#include "formats/bcm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const tavox::EndianMode mode = data[0] & 1 ? tavox::EndianMode::Big : tavox::EndianMode::Little;
    tavox::InputStream in;
    in.openMemory(data + 1, size - 1);
    (void)tavox::bcmStructureProblem(mode, in, 0, static_cast<int64_t>(size - 1));
    tavox::BCMTables tables;
    if (!tavox::readBcmTables(mode, in, 0, tables)) return 0;
    for (int t = 0; t < 3; ++t) (void)tavox::bcmListing(tables, t);
    return 0;
}
