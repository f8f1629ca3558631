#include "assets/emb_layout.h"

#include <algorithm>

namespace tavox {

EmbLayout parseEmbLayout(EndianMode mode, InputStream& in, int64_t offset, int64_t size, const LayoutLimits& limits,
                         bool namesGoOn) {
    EmbLayout l;
    l.offset = offset;
    l.size = size;
    const int64_t a = offset;
    in.seek(a + 6);
    readU16(mode, in, l.tableOffset);
    in.seek(a + 12);
    readU32(mode, in, l.storedCount);
    if (a + 16 > in.size()) l.status.fail("the header runs past the end of the file");

    // Only entries whose table slot lies inside the file are read: a count
    // that the file cannot hold drives neither an allocation nor the work.
    l.entryTable = a + l.tableOffset;
    const int64_t fits = l.entryTable < in.size() ? (in.size() - l.entryTable) / 8 : 0;
    const bool countFits = static_cast<int64_t>(l.storedCount) <= fits;
    l.count = static_cast<size_t>(countFits ? l.storedCount : fits);
    if (!countFits)
        l.status.fail("the entry table holds " + std::to_string(l.storedCount) + " entries, the file room for " +
                      std::to_string(fits));
    // The name table follows the entry table and ends at the first 0; when
    // the count does not fit in the file, neither does the name table.
    l.nameTable = l.entryTable + 8 * static_cast<int64_t>(l.count);
    l.namesGoOn = namesGoOn && countFits;

    l.first = std::min(limits.first, l.count);
    const size_t n = l.status.take(l.count - l.first, limits.budget, "entries");
    std::vector<uint32_t> values(2 * n);
    in.seek(l.entryTable + 8 * static_cast<int64_t>(l.first));
    readU32Array(mode, in, values.data(), values.size());
    l.entries.resize(n);
    for (size_t i = 0; i < n; ++i) {
        EmbEntryLayout& e = l.entries[i];
        e.slot = l.entryTable + 8 * static_cast<int64_t>(l.first + i);
        e.dataOffset = values[2 * i];
        e.dataSize = values[2 * i + 1];
        // Positions are 32-bit file positions: an offset "before" the entry wraps around.
        e.data = offsetPosition(e.slot, e.dataOffset);
    }

    if (l.namesGoOn) {
        in.seek(l.nameTable + 4 * static_cast<int64_t>(l.first));
        for (EmbEntryLayout& e : l.entries) {
            e.nameSlot = in.tell();
            readU32(mode, in, e.nameOffset);  // a value past the end of the file reads as 0
            ++l.nameValuesRead;
            if (e.nameOffset == 0) {
                l.namesGoOn = false;
                break;
            }
        }
    }
    for (EmbEntryLayout& e : l.entries) {
        if (e.nameOffset == 0) continue;
        e.name = offsetPosition(a, e.nameOffset);
        in.seek(e.name);
        e.nameText = readName32(mode, in);
        e.nameSize = std::min<int64_t>(32, static_cast<int64_t>(e.nameText.size()) + 1);
    }
    return l;
}

ContainerLayout containerLayout(const EmbLayout& emb, int64_t fileSize) {
    ContainerLayout l(BlockKind::Emb, emb.offset, emb.size, 3 + 2 * emb.entries.size());
    l.adopt(emb.status);
    l.addSpan(SpanKind::EmbHeader, emb.offset, 16);
    l.addPointer(emb.offset + 6, 2, emb.offset, emb.entryTable);
    l.addSpan(SpanKind::EmbEntryTable, emb.entryTable, 8 * static_cast<int64_t>(emb.storedCount));
    if (emb.nameValuesRead > 0)
        l.addSpan(SpanKind::EmbNameTable, emb.nameTable + 4 * static_cast<int64_t>(emb.first),
                  4 * static_cast<int64_t>(emb.nameValuesRead));
    for (size_t i = 0; i < emb.entries.size(); ++i) {
        const EmbEntryLayout& e = emb.entries[i];
        const auto index = static_cast<uint32_t>(emb.first + i);
        l.addSpan(SpanKind::EmbEntryData, e.data, e.dataSize, index);
        l.addPointer(e.slot, 4, e.slot, e.data);
        l.addSizeField(e.slot + 4, 4, e.data);
        if (e.name >= 0) {
            l.addSpan(SpanKind::EmbEntryName, e.name, e.nameSize, index);
            l.addPointer(e.nameSlot, 4, emb.offset, e.name);
        }
    }
    l.finish(fileSize);
    return l;
}

}  // namespace tavox
