#include "model/emo.h"

#include <algorithm>

namespace tavox {

namespace {

// The part table at P = start + partTableOffset: a u16 count, 6 bytes, then
// one u32 offset per part, counted from P + 16.
int64_t readPartTable(EndianMode mode, InputStream& in, int64_t blockStart, std::vector<uint32_t>& offsets) {
    uint16_t tableOffset = 0;
    in.seek(blockStart + 6);
    readU16(mode, in, tableOffset);
    const int64_t p = blockStart + tableOffset;
    uint16_t count = 0;
    in.seek(p);
    readU16(mode, in, count);
    const int64_t fits = p + 8 < in.size() ? (in.size() - (p + 8)) / 4 : 0;
    offsets.assign(static_cast<size_t>(std::min<int64_t>(count, fits)), 0);
    in.seek(p + 8);
    readU32Array(mode, in, offsets.data(), offsets.size());
    return p;
}

}  // namespace

void readEmoPartPositions(EndianMode mode, InputStream& in, int64_t blockStart, std::vector<int64_t>& positions) {
    std::vector<uint32_t> offsets;
    const int64_t p = readPartTable(mode, in, blockStart, offsets);
    for (uint32_t o : offsets) positions.push_back(offsetPosition(p, int64_t{16} + o));
}

bool listEmoParts(ContainerViewer& tree, EndianMode mode, InputStream& in, TreeItem* item, AssetBlock& block,
                  int64_t offset, int64_t size, const std::string& path) {
    uint16_t tableOffset = 0;
    in.seek(offset + 6);
    readU16(mode, in, tableOffset);
    const int64_t p = offset + tableOffset;
    uint16_t count = 0;
    in.seek(p);
    readU16(mode, in, count);
    const int64_t fits = p + 8 < in.size() ? (in.size() - (p + 8)) / 4 : 0;
    const size_t parts = static_cast<size_t>(std::min<int64_t>(count, fits));

    // The table is read in runs as the listing reaches them (with the next
    // run's first offset, which ends a run's last part): a model listed many
    // times costs what it lists, not its whole table each time.
    constexpr size_t kRun = 256;
    uint32_t offsets[kRun + 1];
    for (size_t first = 0; first < parts; first += kRun) {
        const size_t run = std::min(kRun, parts - first);
        const size_t wanted = std::min(run + 1, parts - first);
        std::fill_n(offsets, wanted, 0u);
        in.seek(p + 8 + 4 * static_cast<int64_t>(first));
        readU32Array(mode, in, offsets, wanted);
        for (size_t k = 0; k < run; ++k) {
            const size_t i = first + k;
            const int64_t start = offsetPosition(p, int64_t{16} + offsets[k]);
            // Every part but the last runs to the next one; the last to 8 bytes
            // past the end of the model block.
            const int64_t extent = i + 1 < parts ? static_cast<int64_t>(offsets[k + 1]) - offsets[k]
                                                 : offset + size - start + 8;
            if (!tree.addBlockAt(mode, in, item, &block, start, extent, path)) return true;
        }
    }
    return true;
}

}  // namespace tavox
