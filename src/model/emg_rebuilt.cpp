/*
 * Builds a new EMG block front to back in one growing buffer: the old headers, the texture sets,
 * the submeshes, then the vertices. Each table is first reserved as zeros, and a slot is filled
 * once the position of its target is known. The old block is parsed at offset 0, so parsed
 * positions index its bytes directly. Any failure returns an empty vector.
 */
#include "model/emg_rebuilt.h"

#include <algorithm>
#include <cstring>

#include "assets/input_stream.h"
#include "model/emg.h"
#include "model/emg_layout.h"

namespace tavox {

namespace {

// The two bytes at `at` must exist already; memcpy lets the position be unaligned.
void putU16(EndianMode mode, std::vector<uint8_t>& b, size_t at, uint16_t v) {
    if (mode == EndianMode::Big) v = swap16(v);
    std::memcpy(b.data() + at, &v, 2);
}

void putU32(EndianMode mode, std::vector<uint8_t>& b, size_t at, uint32_t v) {
    if (mode == EndianMode::Big) v = swap32(v);
    std::memcpy(b.data() + at, &v, 4);
}

// Rounds the size up with zero bytes: 98 aligned to 4 becomes (98 + 3) / 4 * 4 = 100.
void align(std::vector<uint8_t>& b, size_t to) { b.resize((b.size() + to - 1) / to * to, 0); }

bool inside(const std::vector<uint8_t>& old, int64_t start, int64_t size) {
    return start >= 0 && size >= 0 && start + size <= static_cast<int64_t>(old.size());
}

}  // namespace

std::vector<uint8_t> writeRebuiltEmg(EndianMode mode, const std::vector<uint8_t>& old, RebuiltEmg&& mesh,
                                     std::string* why) {
    const auto fail = [&](const std::string& text) {
        if (why) *why = text;
        return std::vector<uint8_t>{};
    };
    if (old.size() < 96) return fail("the mesh's headers run past its end");
    InputStream in;
    in.openMemory(old.data(), old.size());
    const EmgLayout l = parseEmgLayout(mode, in, 0, static_cast<int64_t>(old.size()));
    if (!l.status.complete) return fail(l.status.problem);
    constexpr size_t r = 16;
    std::vector<uint8_t> b(old.begin(), old.begin() + 96);  // block header, mesh header, mesh floats
    // Texture sets, as they are.
    const size_t setTable = b.size();
    // Offsets count from r, not from the block start: the table at 96 is stored as 80. With two
    // sets it ends at 104, so the first slot gets 88.
    putU32(mode, b, r + 12, static_cast<uint32_t>(setTable - r));
    b.resize(b.size() + 4 * l.textureSets.size(), 0);
    for (size_t i = 0; i < l.textureSets.size(); ++i) {
        const EmgTextureSetLayout& t = l.textureSets[i];
        const int64_t size = 4 + 12 * int64_t{t.textureCount};
        if (!inside(old, t.start, size)) return fail("texture set " + std::to_string(i) + " runs past the mesh's end");
        putU32(mode, b, setTable + 4 * i, static_cast<uint32_t>(b.size() - r));
        b.insert(b.end(), old.begin() + t.start, old.begin() + t.start + size);
    }
    // Submeshes: each the record of its old submesh, with new counts and arrays.
    align(b, 4);
    const size_t submeshTable = b.size();
    putU32(mode, b, r + 28, static_cast<uint32_t>(submeshTable - r));
    putU16(mode, b, r + 26, static_cast<uint16_t>(mesh.submeshes.size()));
    b.resize(b.size() + 4 * mesh.submeshes.size(), 0);
    for (size_t k = 0; k < mesh.submeshes.size(); ++k) {
        const RebuiltSubmesh& s = mesh.submeshes[k];
        if (s.from >= l.submeshes.size() || !inside(old, l.submeshes[s.from].start, 54))
            return fail("submesh " + std::to_string(s.from) + " runs past the mesh's end");
        // A record with 4 indices and no bones takes 54 + 8 = 62 bytes, so the next one needs two
        // bytes of padding.
        align(b, 4);
        putU32(mode, b, submeshTable + 4 * k, static_cast<uint32_t>(b.size() - r));
        const size_t at = b.size();
        const int64_t start = l.submeshes[s.from].start;
        b.insert(b.end(), old.begin() + start, old.begin() + start + 54);
        putU16(mode, b, at + 18, static_cast<uint16_t>(s.indices.size()));
        putU16(mode, b, at + 20, static_cast<uint16_t>(s.bones.size()));
        // All 32 bytes are cleared first, or the end of a longer old name would remain behind a
        // shorter new one.
        if (s.rename) {
            std::memset(b.data() + at + 22, 0, 32);
            std::memcpy(b.data() + at + 22, s.name.data(), std::min<size_t>(s.name.size(), 32));
        }
        // Indices come before bones because readers find the bone table by skipping indexCount
        // values. Both are copied in machine order, then swapped in place for big-endian.
        for (const std::vector<uint16_t>* values : {&s.indices, &s.bones}) {
            const size_t from = b.size();
            b.resize(from + 2 * values->size());
            if (!values->empty()) std::memcpy(b.data() + from, values->data(), 2 * values->size());
            if (mode == EndianMode::Big)
                for (size_t i = from; i < b.size(); i += 2) std::swap(b[i], b[i + 1]);
        }
    }
    // Vertices.
    align(b, 16);
    putU32(mode, b, r + 20, static_cast<uint32_t>(b.size() - r));
    putU16(mode, b, r + 16, static_cast<uint16_t>(mesh.vertexCount));
    // The vertices stay where they are, the rest goes in front of them.
    const size_t vertices = b.size();
    // The header fields must all be set by now, as `out` receives a copy of b.
    std::vector<uint8_t> out = std::move(mesh.vertices);
    out.insert(out.begin(), b.begin(), b.end());
    // Swapped only here, since the caller hands the vertices over in machine order; sizes other
    // than 64, 40 and 32 stay unchanged.
    if (mode == EndianMode::Big) swapEmgVertices(out.data() + vertices, l.header.vertexSize, mesh.vertexCount);
    return out;
}

}  // namespace tavox
