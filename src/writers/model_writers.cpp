/*
 * Serialises model parts, models and materials into binary blocks in the byte order given by
 * `mode`. The writers share one method: they write zeros where an offset belongs, remember the
 * position, and patch it once the target's place is known. Stored offsets count from a base that
 * differs by block, while positions in the ByteWriter count from the start of the output, so the
 * base is subtracted when patching. writeEmo embeds finished parts unchanged, so these must
 * already be in the wanted byte order.
 */
#include "writers/model_writers.h"

#include <stdexcept>

namespace tavox::writers {

namespace {

// Writes exactly vertexSize bytes, as the stride in the mesh header promises: 12 + 12 + 8 + 12 + 4
// + 4 + 12 = 64 for the full format. The colour goes out as one u32 and follows the byte order,
// while the blend indices are single bytes and do not.
void writeVertex(ByteWriter& w, uint16_t vertexSize, const EmgVertexDesc& v) {
    auto floats = [&](const float* f, size_t n) {
        for (size_t i = 0; i < n; ++i) w.f32(f[i]);
    };
    switch (vertexSize) {
    case 64:
        floats(v.position.data(), 3);
        floats(v.normal.data(), 3);
        floats(v.texCoord.data(), 2);
        floats(v.tangent.data(), 3);
        w.u32(v.colour);
        w.bytes(v.blendIndices.data(), 4);
        floats(v.blendWeights.data(), 3);
        break;
    case 40:
        floats(v.position.data(), 3);
        floats(v.normal.data(), 3);
        w.bytes(v.blendIndices.data(), 4);
        floats(v.blendWeights.data(), 3);
        break;
    case 32:
        floats(v.position.data(), 3);
        floats(v.normal.data(), 3);
        floats(v.texCoord.data(), 2);
        break;
    default:
        throw std::invalid_argument("writeEmg: vertex descs need a 64-, 40- or 32-byte format");
    }
}

}  // namespace

Bytes writeEmg(EndianMode mode, const EmgDesc& desc) {
    EmgLayout layout;
    return writeEmg(mode, desc, layout);
}

Bytes writeEmg(EndianMode mode, const EmgDesc& desc, EmgLayout& layout) {
    // This list must match the cases of writeVertex: a size added here alone would make it throw,
    // and one added there alone would be treated as opaque.
    const bool known = desc.vertexSize == 64 || desc.vertexSize == 40 || desc.vertexSize == 32;
    const size_t vertexCount = known ? desc.vertices.size() : desc.opaqueCount;
    // The counts are stored in 16 bits, so larger ones are refused before the casts below could
    // cut them.
    if (vertexCount > 0xFFFF || desc.submeshes.size() > 0xFFFF || desc.textureSets.size() > 0xFFFF)
        throw std::invalid_argument("writeEmg: more than 65535 vertices, submeshes or texture sets");
    if (!known && desc.opaqueVertices.size() != size_t{desc.opaqueCount} * desc.vertexSize)
        throw std::invalid_argument("writeEmg: opaque vertex bytes must be opaqueCount * vertexSize");

    constexpr size_t r = 16;  // every offset of the mesh header counts from here
    ByteWriter w(mode);
    w.magic("#EMG");
    w.u16(0);
    w.u16(desc.visible);
    w.pad(8);
    // Mesh header; the offsets are patched once known.
    w.u16(0);
    w.u16(0);
    w.u16(static_cast<uint16_t>(desc.textureSets.size()));
    w.u16(0);
    w.u32(0);
    // Remembers where the placeholder goes; the zero is overwritten when the table is reached.
    const size_t textureSetTableField = w.size();
    w.u32(0);
    w.u16(static_cast<uint16_t>(vertexCount));
    w.u16(desc.vertexSize);
    const size_t vertexDataField = w.size();
    w.u32(0);
    w.u16(desc.strips ? 1 : 0);
    w.u16(static_cast<uint16_t>(desc.submeshes.size()));
    const size_t submeshTableField = w.size();
    w.u32(0);
    for (float f : desc.meshFloats) w.f32(f);

    // Texture sets.
    layout.textureSetTable = w.size();
    // With the fixed fields and twelve floats before it, the table starts at byte 96, so the
    // stored value is 96 - 16 = 80.
    w.patchU32(textureSetTableField, static_cast<uint32_t>(w.size() - r));
    w.pad(4 * desc.textureSets.size());
    for (size_t i = 0; i < desc.textureSets.size(); ++i) {
        w.patchU32(layout.textureSetTable + 4 * i, static_cast<uint32_t>(w.size() - r));
        const std::vector<uint8_t>& records = desc.textureSets[i];
        // A set is 4 bytes plus 12 per record, so three records take 40 bytes. An empty set still
        // gets its table entry and its 4 bytes.
        w.u16(static_cast<uint16_t>(records.size()));
        w.u16(0);
        for (uint8_t texture : records) {
            w.u8(0x22);  // not interpreted
            w.u8(texture);
            w.u16(0);
            w.u32(0);
            w.u32(0);
        }
    }

    // Submeshes.
    w.alignTo(4);
    layout.submeshTable = w.size();
    w.patchU32(submeshTableField, static_cast<uint32_t>(w.size() - r));
    w.pad(4 * desc.submeshes.size());
    // The caller may reuse a layout, and old positions would otherwise stay in front of the new
    // ones.
    layout.submeshes.clear();
    for (size_t i = 0; i < desc.submeshes.size(); ++i) {
        const EmgSubmeshDesc& s = desc.submeshes[i];
        if (s.indices.size() > 0xFFFF || s.bones.size() > 0xFFFF)
            throw std::invalid_argument("writeEmg: more than 65535 indices or bones in a submesh");
        // The fixed part is 16 + 6 + 32 = 54 bytes and the lists hold 2-byte values, so a submesh
        // can end off a 4-byte boundary: 3 indices and 1 bone end at 62, and the next starts at
        // 64.
        w.alignTo(4);
        layout.submeshes.push_back(w.size());
        w.patchU32(layout.submeshTable + 4 * i, static_cast<uint32_t>(w.size() - r));
        for (float f : s.floats) w.f32(f);
        w.u16(s.textureSetIndex);
        w.u16(static_cast<uint16_t>(s.indices.size()));
        w.u16(static_cast<uint16_t>(s.bones.size()));
        w.fixedString(s.name, 32);
        for (uint16_t index : s.indices) w.u16(index);
        for (uint16_t bone : s.bones) w.u16(bone);
    }

    // Vertices.
    w.alignTo(16);
    // The base is 16 too, so the stored offset is also a multiple of 16.
    layout.vertexData = w.size();
    w.patchU32(vertexDataField, static_cast<uint32_t>(w.size() - r));
    if (known) {
        for (const EmgVertexDesc& v : desc.vertices) writeVertex(w, desc.vertexSize, v);
    } else {
        w.bytes(desc.opaqueVertices);
    }
    return w.take();
}

Bytes writeEmo(EndianMode mode, const std::vector<Bytes>& parts, const std::optional<Bytes>& skeleton) {
    if (parts.size() > 0xFFFF) throw std::invalid_argument("writeEmo: more than 65535 parts");
    constexpr size_t kPartTable = 32;
    ByteWriter w(mode);
    w.magic("#EMO");
    w.u16(0);
    w.u16(static_cast<uint16_t>(kPartTable));
    w.pad(8);
    const size_t skeletonField = w.size();
    w.u32(0);
    w.padTo(kPartTable);

    w.u16(static_cast<uint16_t>(parts.size()));
    w.pad(6);
    const size_t offsets = w.size();
    w.pad(4 * parts.size());

    w.alignTo(16);
    // Counted from the block start, unlike the part offsets below. With one part the table ends at
    // 44 and the skeleton starts at 48.
    w.patchU32(skeletonField, static_cast<uint32_t>(w.size()));
    if (skeleton) {
        w.bytes(*skeleton);
    } else {
        w.pad(36);  // bone count 0, no tables, no model matrix
    }

    for (size_t i = 0; i < parts.size(); ++i) {
        w.alignTo(16);
        // Part offsets count from byte 48. With one part and no skeleton, the empty section ends
        // at 84, the part starts at 96 and 48 is stored. The 16-byte alignment also keeps the
        // vertex data inside an EMG part aligned in the whole model.
        w.patchU32(offsets + 4 * i, static_cast<uint32_t>(w.size() - (kPartTable + 16)));
        w.bytes(parts[i]);
    }
    return w.take();
}

Bytes writeEmm(EndianMode mode, const std::vector<EmmMaterialDesc>& materials) {
    if (materials.size() > 0xFFFF) throw std::invalid_argument("writeEmm: more than 65535 materials");
    constexpr size_t kTable = 16;
    ByteWriter w(mode);
    w.magic("#EMM");
    w.u16(0);
    w.u16(static_cast<uint16_t>(kTable));
    w.padTo(kTable);
    w.u16(static_cast<uint16_t>(materials.size()));
    w.u16(0);
    const size_t offsets = w.size();
    w.pad(4 * materials.size());
    for (size_t i = 0; i < materials.size(); ++i) {
        // Offsets count from the material table at byte 16, where the count is. With one material
        // the data starts at 24, so 8 is stored.
        w.patchU32(offsets + 4 * i, static_cast<uint32_t>(w.size() - kTable));
        const EmmMaterialDesc& m = materials[i];
        w.fixedString(m.name, 32);
        // No parameter count is written; a material just runs on to where the next one starts or
        // the file ends.
        for (const EmmParameterDesc& p : m.parameters) {
            w.fixedString(p.name, 32);
            // The length test must come first: for a shorter name, size() - 2 would wrap and
            // compare would throw. The match is case-sensitive, so "_w" gets 8 bytes.
            const bool wide = p.name.size() >= 2 && p.name.compare(p.name.size() - 2, 2, "_W") == 0;
            const size_t n = wide ? 4 : 8;
            for (size_t k = 0; k < n; ++k) w.u8(k < p.value.size() ? p.value[k] : 0);
        }
    }
    return w.take();
}

}  // namespace tavox::writers
