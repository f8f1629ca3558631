// Parses arbitrary bytes as a DDS texture and decodes every level.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/dds_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tavox::dds::DdsInfo info;
    std::string why;
    if (!tavox::dds::parseDds(data, size, info, &why)) return 0;
    std::vector<uint8_t> rgba;
    for (size_t level = 0; level < info.levels.size(); ++level) (void)tavox::dds::decodeLevel(data, size, info, level, rgba);
    return 0;
}
