#include "model/emg.h"

#include <algorithm>
#include <cstring>

#include "model/emg_layout.h"

namespace tavox {

EmgVertexLayout emgVertexLayout(uint32_t vertexSize) {
    EmgVertexLayout l;
    switch (vertexSize) {
    case 64:
        l.normal = 12;
        l.texCoord = 24;
        l.tangent = 32;
        l.colour = 44;
        l.blendIndices = 48;
        l.blendWeights = 52;
        l.known = true;
        break;
    case 40:
        l.normal = 12;
        l.blendIndices = 24;
        l.blendWeights = 28;
        l.known = true;
        break;
    case 32:
        l.normal = 12;
        l.texCoord = 24;
        l.known = true;
        break;
    default:
        break;
    }
    return l;
}

void EmgMesh::clear() {
    strips = false;
    vertexSize = 0;
    vertexCount = 0;
    vertices.clear();
    vertices.shrink_to_fit();
    textureSets.clear();
    submeshes.clear();
    meshFloats.fill(0.0f);
}

namespace {

// A u16 array (indices, bone tables) as readU16Array reads it; big-endian
// arrays are read in one piece and swapped at once.
void readU16s(EndianMode mode, InputStream& in, uint16_t* out, size_t n) {
    if (mode == EndianMode::Little || n < 64) {
        readU16Array(mode, in, out, n);
        return;
    }
    // Callers check that the array lies inside the file: the read is whole.
    readBytes(mode, in, out, 2 * n);
    swapU16Values(out, n);
}

// True when `bytes` bytes from `at` lie inside a file of `fileSize` bytes.
bool fits(int64_t at, uint64_t bytes, int64_t fileSize) {
    return at >= 0 && at <= fileSize && bytes <= static_cast<uint64_t>(fileSize - at);
}

}  // namespace

bool EmgMesh::readEmg(EndianMode mode, const std::string& path, int64_t offset, bool requireVisible) {
    InputStream in;
    if (!in.open(path)) return false;
    return readEmg(mode, in, offset, requireVisible);
}

bool EmgMesh::readEmg(EndianMode mode, InputStream& in, int64_t offset, bool requireVisible) {
    char magic[4] = {};
    in.seek(offset);
    readBytes(mode, in, magic, 4);
    if (in.failed() || std::memcmp(magic, "#EMG", 4) != 0) return false;
    clear();
    auto fail = [&] {
        clear();
        return false;
    };
    const int64_t fileSize = in.size();

    if (requireVisible) {
        in.seek(offset + 6);
        uint16_t visible = 0;
        readU16(mode, in, visible);
        if (in.failed() || visible != 1) return fail();
    }

    const int64_t r = offset + 16;
    EmgMeshHeader h{};
    in.seek(r);
    readRecord(mode, in, &h, kEmgMeshHeaderLayout);
    in.seek(offset + 48);
    readF32Array(mode, in, meshFloats.data(), meshFloats.size());
    if (in.failed()) return fail();
    strips = h.strips != 0;

    // Texture sets: a table of offsets, each set a count, a u16 and records
    // of which only the first two are read.
    {
        const int64_t table = offsetPosition(r, h.textureSetTableOffset);
        if (!fits(table, uint64_t{4} * h.textureSetCount, fileSize)) return fail();
        std::vector<uint32_t> offsets(h.textureSetCount);
        in.seek(table);
        readU32Array(mode, in, offsets.data(), offsets.size());
        if (in.failed()) return fail();
        textureSets.resize(offsets.size());
        for (size_t i = 0; i < offsets.size(); ++i) {
            in.seek(offsetPosition(r, offsets[i]));
            uint16_t count = 0, unknown = 0;
            readU16(mode, in, count);
            readU16(mode, in, unknown);
            EmgTextureRecord record{};
            if (count >= 1) {
                readRecord(mode, in, &record, kEmgTextureRecordLayout);
                textureSets[i].textureIndex0 = record.textureIndex;
            }
            if (count >= 2) {
                readRecord(mode, in, &record, kEmgTextureRecordLayout);
                textureSets[i].textureIndex1 = record.textureIndex;
            }
            if (in.failed()) return fail();
        }
    }

    // Submeshes: a table of offsets, each submesh a 54-byte record followed
    // by its indices and its bone table.
    {
        const int64_t table = offsetPosition(r, h.submeshTableOffset);
        if (!fits(table, uint64_t{4} * h.submeshCount, fileSize)) return fail();
        std::vector<uint32_t> offsets(h.submeshCount);
        in.seek(table);
        readU32Array(mode, in, offsets.data(), offsets.size());
        if (in.failed()) return fail();
        submeshes.resize(offsets.size());
        // The submeshes' arrays together cannot hold more bytes than the
        // file: submeshes that all point at the same long arrays would
        // otherwise multiply them.
        uint64_t arrayBytes = 0;
        for (size_t i = 0; i < offsets.size(); ++i) {
            const int64_t at = offsetPosition(r, offsets[i]);
            EmgSubmeshHeader sh{};
            in.seek(at);
            readRecord(mode, in, &sh, kEmgSubmeshHeaderLayout);
            if (in.failed()) return fail();
            const uint64_t arrays = uint64_t{2} * (uint64_t{sh.indexCount} + sh.boneTableSize);
            if (!fits(at + 54, arrays, fileSize)) return fail();
            arrayBytes += arrays;
            if (arrayBytes > static_cast<uint64_t>(fileSize)) return fail();
            EmgSubmesh& s = submeshes[i];
            std::memcpy(s.floats.data(), sh.floats, sizeof sh.floats);
            s.textureSetIndex = sh.textureSetIndex;
            s.name.assign(sh.name, strnlen(sh.name, sizeof sh.name));
            s.indices.resize(sh.indexCount);
            s.bones.resize(sh.boneTableSize);
            readU16s(mode, in, s.indices.data(), s.indices.size());
            readU16s(mode, in, s.bones.data(), s.bones.size());
            if (in.failed()) return fail();
        }
    }

    // Vertices: one read; big-endian ones are then swapped in place while
    // they are still in the cache.
    {
        const int64_t at = offsetPosition(r, h.vertexDataOffset);
        const uint64_t total = uint64_t{h.vertexCount} * h.vertexSize;
        if (!fits(at, total, fileSize)) return fail();
        vertexSize = h.vertexSize;
        vertexCount = h.vertexCount;
        in.seek(at);
        vertices.resize(static_cast<size_t>(total));
        readBytes(mode, in, vertices.data(), vertices.size());
        if (mode == EndianMode::Big) swapEmgVertices(vertices.data(), vertexSize, vertexCount);  // opaque: no-op
        if (in.failed()) return fail();
    }
    return true;
}

void listEmg(BlockListing& listing) {
    // Each name counts as a listed item: a mesh listed many times over
    // (every entry of a container may point at it) cannot make the listing
    // grow with its submesh count each time. One submesh more than may be
    // listed is parsed, so that the listing finds the limit reached.
    const EmgLayout emg = parseEmgLayout(listing.mode, listing.in, listing.block.offset, listing.block.size,
                                         {0, listing.itemsLeft() + 1, false});
    std::string caption = listing.item->caption();
    if (emg.visible != 1) caption = "[OFF]" + caption;
    for (const EmgSubmeshLayout& submesh : emg.submeshes) {
        if (!listing.spendItems(1)) break;
        caption += " (" + submesh.name + ")";
    }
    listing.item->setCaption(std::move(caption));
}

}  // namespace tavox
