#include "model/emg_layout.h"

#include <algorithm>

namespace tavox {

namespace {

// How many u32 slots of a table at `table` lie in the file, of `count`.
size_t slotsInFile(const InputStream& in, int64_t table, size_t count) {
    const int64_t room = table <= in.size() ? (in.size() - table) / 4 : 0;
    return static_cast<size_t>(std::min<int64_t>(room, static_cast<int64_t>(count)));
}

// The offsets of a table's slots [first, first + n), read in one piece.
std::vector<uint32_t> readSlots(EndianMode mode, InputStream& in, int64_t table, size_t first, size_t n) {
    std::vector<uint32_t> values(n);
    in.seek(table + 4 * static_cast<int64_t>(first));
    readU32Array(mode, in, values.data(), n);
    return values;
}

std::string tableTooLong(const char* what, size_t stored, size_t fits) {
    return std::string("the ") + what + " table holds " + std::to_string(stored) + " offsets, the file room for " +
           std::to_string(fits);
}

}  // namespace

EmgLayout parseEmgLayout(EndianMode mode, InputStream& in, int64_t offset, int64_t size, const LayoutLimits& limits) {
    EmgLayout l;
    l.offset = offset;
    l.size = size;
    const int64_t r = offset + 16;
    in.seek(offset + 6);
    readU16(mode, in, l.visible);
    in.seek(r);
    readRecord(mode, in, &l.header, kEmgMeshHeaderLayout);
    if (offset + 96 > in.size()) l.status.fail("the mesh header runs past the end of the file");
    const EmgMeshHeader& h = l.header;
    l.textureSetTable = offsetPosition(r, h.textureSetTableOffset);
    l.submeshTable = offsetPosition(r, h.submeshTableOffset);
    l.vertexData = offsetPosition(r, h.vertexDataOffset);

    // Submeshes: only the table slots that lie inside the file are read.
    l.submeshCount = slotsInFile(in, l.submeshTable, h.submeshCount);
    if (l.submeshCount < h.submeshCount) l.status.fail(tableTooLong("submesh", h.submeshCount, l.submeshCount));
    l.first = std::min(limits.first, l.submeshCount);
    const size_t n = l.status.take(l.submeshCount - l.first, limits.budget, "submeshes");
    const std::vector<uint32_t> offsets = readSlots(mode, in, l.submeshTable, l.first, n);
    l.submeshes.resize(n);
    for (size_t k = 0; k < n; ++k) {
        EmgSubmeshLayout& s = l.submeshes[k];
        s.slot = l.submeshTable + 4 * static_cast<int64_t>(l.first + k);
        s.submeshOffset = offsets[k];
        s.start = offsetPosition(r, offsets[k]);
        in.seek(s.start + 18);
        readU16(mode, in, s.indexCount);
        readU16(mode, in, s.boneTableSize);
        if (in.failed()) l.status.fail("submesh " + std::to_string(l.first + k) + " runs past the end of the file");
        in.seek(offsetPosition(s.start, 22));
        s.name = readName32(mode, in);
    }

    if (limits.whole) {
        l.textureSetCount = slotsInFile(in, l.textureSetTable, h.textureSetCount);
        if (l.textureSetCount < h.textureSetCount)
            l.status.fail(tableTooLong("texture set", h.textureSetCount, l.textureSetCount));
        const size_t sets = l.status.take(l.textureSetCount, limits.budget, "texture sets");
        const std::vector<uint32_t> setOffsets = readSlots(mode, in, l.textureSetTable, 0, sets);
        l.textureSets.resize(sets);
        for (size_t i = 0; i < sets; ++i) {
            EmgTextureSetLayout& t = l.textureSets[i];
            t.slot = l.textureSetTable + 4 * static_cast<int64_t>(i);
            t.setOffset = setOffsets[i];
            t.start = offsetPosition(r, setOffsets[i]);
            in.seek(t.start);
            readU16(mode, in, t.textureCount);
            if (in.failed()) l.status.fail("texture set " + std::to_string(i) + " runs past the end of the file");
        }
    }
    return l;
}

ContainerLayout containerLayout(const EmgLayout& emg, int64_t fileSize) {
    ContainerLayout l(BlockKind::Emg, emg.offset, emg.size, 6 + emg.textureSets.size() + 3 * emg.submeshes.size());
    l.adopt(emg.status);
    const EmgMeshHeader& h = emg.header;
    const int64_t r = emg.offset + 16;
    l.addSpan(SpanKind::EmgHeader, emg.offset, 16);
    l.addSpan(SpanKind::EmgMeshHeader, r, sizeof(EmgMeshHeader));
    l.addSpan(SpanKind::EmgMeshFloats, emg.offset + 48, 48);
    l.addPointer(r + 12, 4, r, emg.textureSetTable);
    l.addPointer(r + 20, 4, r, emg.vertexData);
    l.addPointer(r + 28, 4, r, emg.submeshTable);
    l.addSpan(SpanKind::TextureSetTable, emg.textureSetTable, 4 * int64_t{h.textureSetCount});
    for (size_t i = 0; i < emg.textureSets.size(); ++i) {
        const EmgTextureSetLayout& t = emg.textureSets[i];
        l.addPointer(t.slot, 4, r, t.start);
        l.addSpan(SpanKind::TextureSet, t.start, 4 + 12 * int64_t{t.textureCount}, static_cast<uint32_t>(i));
    }
    l.addSpan(SpanKind::SubmeshTable, emg.submeshTable, 4 * int64_t{h.submeshCount});
    for (size_t k = 0; k < emg.submeshes.size(); ++k) {
        const EmgSubmeshLayout& s = emg.submeshes[k];
        const auto index = static_cast<uint32_t>(emg.first + k);
        l.addPointer(s.slot, 4, r, s.start);
        l.addSpan(SpanKind::Submesh, s.start, 54, index);
        // The arrays follow the record directly; empty ones are left out.
        const int64_t indices = 2 * int64_t{s.indexCount}, bones = 2 * int64_t{s.boneTableSize};
        if (indices > 0) l.addSpan(SpanKind::SubmeshIndices, s.start + 54, indices, index);
        if (bones > 0) l.addSpan(SpanKind::SubmeshBones, s.start + 54 + indices, bones, index);
    }
    l.addSpan(SpanKind::VertexData, emg.vertexData, int64_t{h.vertexCount} * h.vertexSize);
    l.finish(fileSize);
    return l;
}

}  // namespace tavox
