// EMB containers: a table of entries, each a byte range holding another
// block, with an optional 32-character name per entry.
#include <algorithm>

#include "assets/container_viewer.h"

namespace tavox {

namespace {

// The entry and name tables are read in runs of this many entries as the
// listing reaches them, so that a container listed again and again (every
// entry of another container may point at it) costs what it lists, not the
// size of its table each time.
constexpr size_t kRun = 256;

}  // namespace

bool listEmb(ContainerViewer& tree, EndianMode mode, InputStream& in, TreeItem* item, AssetBlock& block,
             int64_t offset, int64_t, const std::string& path) {
    const int64_t a = offset;
    uint16_t h = 0;
    uint32_t n = 0;
    in.seek(a + 6);
    readU16(mode, in, h);
    in.seek(a + 12);
    readU32(mode, in, n);

    // Only entries whose table slot lies inside the file are listed: a count
    // that the file cannot hold drives neither the allocation nor the listing.
    const int64_t table = a + h;
    const int64_t fits = table < in.size() ? (in.size() - table) / 8 : 0;
    const bool countFits = static_cast<int64_t>(n) <= fits;
    const size_t count = static_cast<size_t>(countFits ? n : fits);

    // The name-offset table follows the entry table and ends at the first 0;
    // when the count does not fit in the file, neither does the name table.
    const int64_t nameTable = table + 8 * static_cast<int64_t>(count);
    bool namesEnded = !countFits;

    uint32_t entries[2 * kRun];
    uint32_t names[kRun];
    for (size_t first = 0; first < count; first += kRun) {
        const size_t run = std::min(kRun, count - first);
        std::fill_n(entries, 2 * run, 0u);
        in.seek(table + 8 * static_cast<int64_t>(first));
        readU32Array(mode, in, entries, 2 * run);
        std::fill_n(names, run, 0u);
        if (!namesEnded) {
            in.seek(nameTable + 4 * static_cast<int64_t>(first));
            for (size_t i = 0; i < run; ++i) {
                readU32(mode, in, names[i]);
                if (names[i] == 0) {
                    namesEnded = true;
                    break;
                }
            }
        }

        for (size_t i = 0; i < run; ++i) {
            // Positions are 32-bit file positions: an offset "before" the entry wraps around.
            const int64_t slot = table + 8 * static_cast<int64_t>(first + i);
            const int64_t position = offsetPosition(slot, entries[2 * i]);
            TreeItem* child = tree.addBlockAt(mode, in, item, &block, position, entries[2 * i + 1], path);
            if (!child) return true;
            if (names[i] != 0) {
                in.seek(offsetPosition(a, names[i]));
                std::string name = readName32(mode, in);
                child->block()->name = name;
                child->setCaption(child->caption() + " (" + name + ")");
            }
        }
    }
    return true;
}

}  // namespace tavox
