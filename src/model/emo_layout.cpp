#include "model/emo_layout.h"

#include <algorithm>

namespace tavox {

EmoLayout parseEmoLayout(EndianMode mode, InputStream& in, int64_t offset, int64_t size, const LayoutLimits& limits) {
    EmoLayout l;
    l.offset = offset;
    l.size = size;
    if (offset + 20 > in.size()) l.status.fail("the header runs past the end of the file");
    in.seek(offset + 6);
    readU16(mode, in, l.partTableOffset);
    const int64_t p = offset + l.partTableOffset;
    l.partTable = p;
    in.seek(p);
    readU16(mode, in, l.storedCount);
    // The parts with the next one's offset, which ends the last of them.
    const OffsetTableWindow table =
        readOffsetTable(mode, in, p + 8, l.storedCount, limits, true, l.status, "part", "parts");
    l.count = table.count;
    l.first = table.first;
    l.parts.resize(table.size);
    for (size_t k = 0; k < table.size; ++k) {
        EmoPartLayout& part = l.parts[k];
        const std::vector<uint32_t>& offsets = table.values;
        part.slot = table.slot(k);
        part.partOffset = offsets[k];
        part.start = offsetPosition(p, int64_t{16} + offsets[k]);
        // Every part but the last runs to the next one; the last to 8 bytes
        // past the end of the model block.
        part.listedSize = l.first + k + 1 < l.count ? static_cast<int64_t>(offsets[k + 1]) - offsets[k]
                                                    : offset + size - part.start + 8;
    }

    if (limits.whole) {
        in.seek(offset + 16);
        readU32(mode, in, l.skeletonOffset);
        // A section cannot start at the model's own header: offset 0 means
        // the model has no skeleton.
        if (l.skeletonOffset != 0) {
            l.skeleton = parseSkeletonSection(mode, in, offsetPosition(offset, l.skeletonOffset),
                                              LayoutStatus::left(limits.budget, l.status.structuresRead));
        }
    }
    return l;
}

ContainerLayout containerLayout(const EmoLayout& emo, int64_t fileSize) {
    const size_t skeleton = emo.skeleton ? 6 + emo.skeleton->names.size() + emo.skeleton->ik.size() : 0;
    ContainerLayout l(BlockKind::Emo, emo.offset, emo.size, 2 + emo.parts.size() + skeleton);
    l.adopt(emo.status);
    l.addSpan(SpanKind::EmoHeader, emo.offset, 20);
    l.addPointer(emo.offset + 6, 2, emo.offset, emo.partTable);
    l.addSpan(SpanKind::EmoPartTable, emo.partTable, 8 + 4 * int64_t{emo.storedCount});
    if (emo.skeleton) {
        l.addPointer(emo.offset + 16, 4, emo.offset, emo.skeleton->start);
        addSkeletonSection(l, *emo.skeleton);
    }

    // Each part ends where the next structure starts, or at the model's end.
    std::vector<int64_t> starts;
    starts.reserve(l.spans.size() + emo.parts.size());
    for (const LayoutSpan& s : l.spans) starts.push_back(s.offset);
    for (const EmoPartLayout& p : emo.parts) starts.push_back(p.start);
    std::sort(starts.begin(), starts.end());
    const int64_t end = emo.offset + emo.size;
    for (size_t k = 0; k < emo.parts.size(); ++k) {
        const EmoPartLayout& p = emo.parts[k];
        const auto index = static_cast<uint32_t>(emo.first + k);
        l.addPointer(p.slot, 4, emo.partTable + 16, p.start);
        int64_t bytes = 0;
        if (p.start < end && p.start >= emo.offset) {
            const auto next = std::upper_bound(starts.begin(), starts.end(), p.start);
            bytes = (next == starts.end() ? end : std::min(*next, end)) - p.start;
        } else {
            l.fail("part " + std::to_string(index) + " starts outside the model");
        }
        l.addSpan(SpanKind::EmoPart, p.start, bytes, index);
    }
    l.finish(fileSize);
    return l;
}

}  // namespace tavox
