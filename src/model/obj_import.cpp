/*
 * Reads vertex lines of OBJ text into caller-supplied lists and overwrites the positions of one
 * EMG block with them. readObj feeds a file in chunks to parsePieces, which cuts it into lines for
 * handlePiece; parseObjText does the same for text in memory. injectObjIntoEmg locates the
 * vertices from the mesh header, collects the OBJ's positions and copies the file through a
 * Rewrite, patching as it goes. The vertex size, range and count are checked before the Rewrite
 * begins.
 */
#include "model/obj_import.h"

#include <algorithm>
#include <cstring>

#include "assets/edits.h"
#include "model/emg.h"
#include "model/obj_text.h"

namespace tavox {

namespace {

// Lines are read in pieces of at most this many characters.
constexpr size_t kPiece = 1023;

// The piece includes its newline, which parseFloat skips as white space; `end` keeps a short line
// from borrowing numbers from the next. Numbers beyond those needed are ignored: "v 1 2 3 4"
// stores (1, 2, 3).
void handlePiece(const char* p, const char* end, const ObjLists& lists) {
    if (end - p < 2 || p[0] != 'v') return;
    const char kind = p[1];
    float a, b, c;
    const char* s;
    if (kind == ' ') {
        if (!lists.positions) return;
        if ((s = obj::parseFloat(p + 1, end, a)) && (s = obj::parseFloat(s, end, b)) && obj::parseFloat(s, end, c))
            lists.positions->push_back({a, b, c});
    } else if (kind == 'n') {
        if (!lists.normals) return;
        if ((s = obj::parseFloat(p + 2, end, a)) && (s = obj::parseFloat(s, end, b)) && obj::parseFloat(s, end, c))
            lists.normals->push_back({a, b, c});
    } else if (kind == 't') {
        if (!lists.texCoords) return;
        // "vt 0.5 -0.25" is stored as (0.5, 0.25).
        if ((s = obj::parseFloat(p + 2, end, a)) && obj::parseFloat(s, end, b)) lists.texCoords->push_back({a, -b});
    }
}

// Handles the pieces of [p, end); a piece that may go on past `end` is left
// for the next call unless the text ends there. Returns where it stopped.
const char* parsePieces(const char* p, const char* end, bool atEnd, const ObjLists& lists) {
    while (p < end) {
        // A 1500-character line without an earlier newline becomes pieces of 1023 and 477
        // characters, and the second is parsed as if it were a line of its own. Fewer than kPiece
        // characters without a newline wait for more text.
        const size_t limit = std::min(static_cast<size_t>(end - p), kPiece);
        const char* newline = static_cast<const char*>(std::memchr(p, '\n', limit));
        const char* pieceEnd;
        if (newline) {
            pieceEnd = newline + 1;
        } else if (limit == kPiece || atEnd) {
            pieceEnd = p + limit;
        } else {
            break;
        }
        handlePiece(p, pieceEnd, lists);
        p = pieceEnd;
    }
    return p;
}

// The copies through memcpy allow an unaligned `dst`. With `big`, 1.0f (0x3F800000) is stored as
// the bytes 3F 80 00 00 on a little-endian host.
void storeFloat(uint8_t* dst, float value, bool big) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    if (big) bits = __builtin_bswap32(bits);
    std::memcpy(dst, &bits, 4);
}

}  // namespace

// Passing atEnd as true makes a last line without a newline count too.
void parseObjText(const char* data, size_t size, const ObjLists& lists) {
    parsePieces(data, data + size, true, lists);
}

bool readObj(const std::string& path, const ObjLists& lists) {
    if (path.empty()) return false;
    InputStream in;
    if (!in.open(path)) throw Edition::Exception(path, kUnableToOpen);
    constexpr size_t kChunk = size_t{1} << 20;
    // The extra kPiece characters hold the unfinished line carried over, at most 1022 characters,
    // in front of a full chunk.
    std::vector<char> buffer(kChunk + kPiece);
    size_t carry = 0;
    for (;;) {
        const size_t got = in.read(buffer.data() + carry, kChunk);
        // A short read marks the end. A file of exactly 1 MiB needs a second read, of 0 bytes,
        // which then handles any carried line.
        const bool atEnd = got < kChunk;
        const char* end = buffer.data() + carry + got;
        const char* stop = parsePieces(buffer.data(), end, atEnd, lists);
        if (atEnd) break;
        carry = static_cast<size_t>(end - stop);
        std::memmove(buffer.data(), stop, carry);
    }
    return true;
}

bool injectObjIntoEmg(EndianMode mode, const AssetBlock& block, const std::string& objPath) {
    // The mesh header tells where the vertices are.
    EmgMeshHeader header{};
    // Declared outside the inner scope, which destroys `game` before the Rewrite works on the same
    // path.
    int64_t fileSize = 0;
    {
        InputStream game;
        if (!game.open(block.path)) throw Edition::Exception(block.path, kUnableToOpen);
        game.seek(block.offset + 16);
        readRecord(mode, game, &header, kEmgMeshHeaderLayout);
        if (game.failed()) throw Edition::Exception(block.path, kVertexDataOutside);
        fileSize = game.size();
    }
    const uint32_t count = header.vertexCount;
    const uint32_t size = header.vertexSize;
    // The header's vertex offset counts from the mesh header, 16 bytes into the block. The
    // products are 64-bit because 70,000,000 vertices of 64 bytes already pass 2^32.
    const int64_t vertexStart = block.offset + 16 + header.vertexDataOffset;
    const int64_t vertexEnd = vertexStart + int64_t{count} * size;
    // Each vertex gets a 12-byte position: narrower vertices would be overrun.
    if (size < 12) throw Edition::Exception(block.path, kVertexSizeRefusal);
    if (vertexStart < 0 || vertexEnd > fileSize) throw Edition::Exception(block.path, kVertexDataOutside);

    // The range check above bounds this reservation: `count` vertices of at least 12 bytes fit in
    // the file.
    std::vector<ObjVec3> positions;
    positions.reserve(count);
    if (!readObj(objPath, ObjLists{&positions, nullptr, nullptr})) return false;
    // Equality keeps positions[done + i] in range below. A "v" line that fails to convert is not
    // counted, so it also leads here.
    if (positions.size() != count) throw Edition::Exception(objPath, kVertexCountRefusal);

    Rewrite rewrite(block.path);
    rewrite.begin();
    InputStream& backup = rewrite.source();
    OutputFile& out = rewrite.out();
    const int64_t total = backup.size();
    // Checked against the file as opened: no write may fall outside it.
    if (vertexStart < 0 || vertexEnd > total) throw Edition::Exception(block.path, kVertexDataOutside);

    const bool big = mode == EndianMode::Big;
    bool ok = copyBlock(mode, backup, 0, vertexStart, out);
    // The vertices in runs of whole vertices: the stored bytes with the
    // position of each replaced.
    const size_t perRun = std::max<size_t>(1, (size_t{1} << 20) / size);
    // With 64-byte vertices a run is 16384 of them, so 20000 vertices take runs of 16384 and 3616.
    // The buffer shrinks to the mesh when that is smaller.
    std::vector<uint8_t> run(std::min<size_t>(perRun, std::max<uint32_t>(count, 1)) * size);
    backup.seek(vertexStart);
    for (size_t done = 0; ok && done < count;) {
        const size_t n = std::min<size_t>(perRun, count - done);
        const size_t bytes = n * size;
        // A short read must not go on to the write, which would store stale buffer bytes as
        // vertices.
        if (backup.read(run.data(), bytes) != bytes) {
            ok = false;
            break;
        }
        for (size_t i = 0; i < n; ++i) {
            uint8_t* v = run.data() + i * size;
            const ObjVec3& p = positions[done + i];
            storeFloat(v, p.x, big);
            storeFloat(v + 4, p.y, big);
            storeFloat(v + 8, p.z, big);
        }
        ok = out.write(run.data(), bytes);
        done += n;
    }
    // Everything after the last vertex is copied unchanged; commit is reached only when all three
    // stretches were written.
    ok = ok && copyBlock(mode, backup, vertexEnd, total - vertexEnd, out);
    if (!ok) throw Edition::Exception(block.path, kUnableToWrite);  // the file stays as it was
    rewrite.commit();
    return true;
}

}  // namespace tavox
