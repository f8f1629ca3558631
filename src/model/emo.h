#pragma once
// EMO models: an ordered list of parts (normally EMG meshes) and a skeleton
// section. This is the header and the part table; the skeleton is read by
// the animation library.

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

// The tree reader of "#EMO" blocks: one child per part.
bool listEmoParts(ContainerViewer& tree, EndianMode mode, InputStream& in, TreeItem* item, AssetBlock& block,
                  int64_t offset, int64_t size, const std::string& path);

}  // namespace tavox
