#pragma once
// EMO models: an ordered list of parts (normally EMG meshes) and a skeleton
// section. This is the header and the part table (their layout is
// model/emo_layout.h); the skeleton is read by the animation library.

#include <cstdint>
#include <string>
#include <vector>

#include "assets/byte_order.h"
#include "assets/container_viewer.h"

namespace tavox {

struct EmoHeader {
    char magic[4];
    uint16_t unknown4;
    uint16_t partTableOffset;  // from the start of the block
    uint16_t unknown8[4];
    uint32_t skeletonOffset;   // from the start of the block
};
inline constexpr RecordLayout kEmoHeaderLayout{{1, 4}, {2, 6}, {4, 1}};
static_assert(sizeof(EmoHeader) == 20);

// The absolute start of every part, in table order, appended to `positions`.
// Only parts whose table slots lie inside the file are read.
void readEmoPartPositions(EndianMode mode, InputStream& in, int64_t blockStart, std::vector<int64_t>& positions);

// The tree reader of "#EMO" blocks: one child per part, in table order; every
// part but the last extends to the next one, the last to 8 bytes past the
// end of the model.
void listEmoParts(BlockListing& listing);

}  // namespace tavox
