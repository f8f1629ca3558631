#include "model/emm.h"

#include <algorithm>
#include <vector>

namespace tavox {

size_t materialValueLength(const std::string& name) {
    const bool wide = name.size() >= 2 && name.compare(name.size() - 2, 2, "_W") == 0;
    return wide ? 4 : 8;
}

std::string hexDigits(const uint8_t* bytes, size_t n) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[bytes[i] >> 4];
        s += kDigits[bytes[i] & 15];
    }
    return s;
}

bool listEmm(ContainerViewer& tree, EndianMode mode, InputStream& in, TreeItem* item, AssetBlock& block,
             int64_t offset, int64_t size, const std::string& path) {
    in.seek(offset + 6);
    const int64_t t = offsetPosition(offset, readU16(mode, in));
    in.seek(t);
    const uint16_t count = readU16(mode, in);
    readU16(mode, in);  // not interpreted
    // Only the table entries that lie inside the file are read, in runs as
    // the listing reaches them (with the next run's first offset, which ends
    // a run's last material).
    const int64_t fit = t + 4 < in.size() ? (in.size() - (t + 4)) / 4 : 0;
    const size_t materials = static_cast<size_t>(std::min<int64_t>(count, fit));
    constexpr size_t kRun = 256;
    uint32_t offsets[kRun + 1];
    for (size_t first = 0; first < materials; first += kRun) {
        const size_t run = std::min(kRun, materials - first);
        const size_t wanted = std::min(run + 1, materials - first);
        std::fill_n(offsets, wanted, 0u);
        in.seek(t + 4 + 4 * static_cast<int64_t>(first));
        readU32Array(mode, in, offsets, wanted);
        for (size_t k = 0; k < run; ++k) {
            const int64_t start = offsetPosition(t, offsets[k]);
            // Every material but the last runs to the next one; the last to the
            // end of the EMM block.
            const int64_t extent = first + k + 1 < materials ? int64_t{offsets[k + 1]} - offsets[k] : offset + size - start;
            if (!tree.addBlock(mode, in, item, &block, BlockKind::Material, start, extent, path)) return true;
        }
    }
    return true;
}

bool listMaterial(ContainerViewer& tree, EndianMode mode, InputStream& in, TreeItem* item, AssetBlock& block,
                  int64_t offset, int64_t size, const std::string& path) {
    in.seek(offset);
    block.name = readName32(mode, in);
    item->setCaption(item->caption() + " (" + block.name + ")");

    for (int64_t c = 32; c < size;) {
        const int64_t at = offset + c;
        in.seek(at);
        const std::string name = readName32(mode, in);
        const size_t n = materialValueLength(name);
        uint8_t value[8] = {};
        readBytes(mode, in, value, n);
        // A parameter cut short by the end of the file ends the listing.
        if (in.failed()) break;
        const std::string caption = name + "=0x" + hexDigits(value, n);
        TreeItem* child = tree.addBlock(mode, in, item, &block, BlockKind::MaterialValue, at, static_cast<int64_t>(32 + n), path);
        if (!child) break;
        child->setCaption(caption);
        child->block()->name = caption;
        c += static_cast<int64_t>(32 + n);
    }
    return true;
}

bool readMaterialValue(EndianMode mode, const AssetBlock& block, std::string& name, std::string& text) {
    InputStream in;
    if (!in.open(block.path)) return false;
    in.seek(block.offset);
    name = readName32(mode, in);
    const size_t n = materialValueLength(name);
    uint8_t value[8] = {};
    readBytes(mode, in, value, n);
    if (in.failed()) return false;
    text = "0x" + hexDigits(value, n);
    return true;
}

}  // namespace tavox
