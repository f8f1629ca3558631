// EMB containers: a table of entries, each a byte range holding another
// block, with an optional 32-character name per entry.
#include <vector>

#include "assets/container_viewer.h"

namespace tavox {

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

    std::vector<uint32_t> entries(2 * count, 0);
    in.seek(table);
    readU32Array(mode, in, entries.data(), entries.size());

    // The name-offset table follows the entry table; when the count does not
    // fit in the file, neither does the name table.
    std::vector<uint32_t> names(count, 0);
    if (countFits) {
        for (size_t i = 0; i < count; ++i) {
            readU32(mode, in, names[i]);
            if (names[i] == 0) break;
        }
    }

    for (size_t i = 0; i < count; ++i) {
        // Positions are 32-bit file positions: an offset "before" the entry wraps around.
        int64_t position = static_cast<uint32_t>(table + 8 * static_cast<int64_t>(i) + entries[2 * i]);
        TreeItem* child = tree.addBlockAt(mode, in, item, &block, position, entries[2 * i + 1], path);
        if (!child) break;
        if (names[i] != 0) {
            in.seek(a + names[i]);
            std::string name = readName32(mode, in);
            child->block()->name = name;
            child->setCaption(child->caption() + " (" + name + ")");
        }
    }
    return true;
}

}  // namespace tavox
