/*
 * Turns the bytes of an EMG block into positions: parseEmgLayout reads the mesh header first,
 * since its counts and offsets lead to the tables, then follows table slots to submeshes and
 * texture sets. containerLayout reads no file and turns that result into spans and pointers. A
 * problem is noted in the status and the parse goes on, so a returned layout may be partial.
 */
#include "model/emg_layout.h"

namespace tavox {

EmgLayout parseEmgLayout(EndianMode mode, InputStream& in, int64_t offset, int64_t size, const LayoutLimits& limits) {
    EmgLayout l;
    l.offset = offset;
    l.size = size;
    const int64_t r = offset + 16;
    in.seek(offset + 6);
    readU16(mode, in, l.visible);
    in.seek(r);
    readRecord(mode, in, &l.header, kEmgMeshHeaderLayout);
    // 96 bytes are 16 of block header, 32 of mesh header and 48 of mesh floats, so cut-off floats
    // are reported too.
    if (offset + 96 > in.size()) l.status.fail("the mesh header runs past the end of the file");
    const EmgMeshHeader& h = l.header;
    l.textureSetTable = offsetPosition(r, h.textureSetTableOffset);
    l.submeshTable = offsetPosition(r, h.submeshTableOffset);
    l.vertexData = offsetPosition(r, h.vertexDataOffset);

    const OffsetTableWindow submeshes =
        readOffsetTable(mode, in, l.submeshTable, h.submeshCount, limits, false, l.status, "submesh", "submeshes");
    l.submeshCount = submeshes.count;
    l.first = submeshes.first;
    l.submeshes.resize(submeshes.size);
    for (size_t k = 0; k < submeshes.size; ++k) {
        EmgSubmeshLayout& s = l.submeshes[k];
        s.slot = submeshes.slot(k);
        s.submeshOffset = submeshes.values[k];
        s.start = offsetPosition(r, s.submeshOffset);
        // Byte 18 of the record lies past the four floats (16 bytes) and the texture-set number
        // (2); the two counts end at 22, where the name starts.
        in.seek(s.start + 18);
        readU16(mode, in, s.indexCount);
        readU16(mode, in, s.boneTableSize);
        if (in.failed()) l.status.fail("submesh " + std::to_string(l.first + k) + " runs past the end of the file");
        in.seek(offsetPosition(s.start, 22));
        s.name = readName32(mode, in);
    }

    // The sets are read from 0 whatever limits.first is, so i is the set's own number, unlike k
    // above.
    if (limits.whole) {
        const OffsetTableWindow sets = readOffsetTable(mode, in, l.textureSetTable, h.textureSetCount,
                                                       {0, limits.budget, true}, false, l.status, "texture set",
                                                       "texture sets");
        l.textureSetCount = sets.count;
        l.textureSets.resize(sets.size);
        for (size_t i = 0; i < sets.size; ++i) {
            EmgTextureSetLayout& t = l.textureSets[i];
            t.slot = sets.slot(i);
            t.setOffset = sets.values[i];
            t.start = offsetPosition(r, t.setOffset);
            in.seek(t.start);
            readU16(mode, in, t.textureCount);
            if (in.failed()) l.status.fail("texture set " + std::to_string(i) + " runs past the end of the file");
        }
    }
    return l;
}

ContainerLayout containerLayout(const EmgLayout& emg, int64_t fileSize) {
    // Six spans are fixed, each texture set adds one and each submesh up to three: 2 sets and 3
    // submeshes give at most 6 + 2 + 9 = 17.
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
        // With 3 indices and 2 bones, the indices take 6 bytes from start + 54 and the bones 4
        // bytes from start + 60.
        if (indices > 0) l.addSpan(SpanKind::SubmeshIndices, s.start + 54, indices, index);
        if (bones > 0) l.addSpan(SpanKind::SubmeshBones, s.start + 54 + indices, bones, index);
    }
    // Widened before multiplying: two u16 values multiply as int, which 65535 x 65535 would
    // overflow.
    l.addSpan(SpanKind::VertexData, emg.vertexData, int64_t{h.vertexCount} * h.vertexSize);
    l.finish(fileSize);
    return l;
}

}  // namespace tavox
