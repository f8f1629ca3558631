/*
 * Writes meshes as OBJ text: the vertex lines of a mesh first, then its groups and faces. Lines
 * are formatted straight into a buffer that is handed to a sink whenever it fills up, and a failed
 * write is remembered until finish reports it. The vertex size decides which kinds of line are
 * written and which form the face corners take, so both must follow the same two predicates.
 * Across the meshes of a model, a running numbering shifts each mesh's own indices to its place in
 * the shared file.
 */
#include "model/obj_export.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "assets/input_stream.h"
#include "model/obj_text.h"
#include "model/strips.h"

namespace tavox {

namespace {

// Collects text lines and hands them to the sink in pieces of at most 1 MiB;
// a small mesh gets a buffer of about the size of its text.
class TextBuffer {
public:
    // Must not be below kMaxLine, since line() subtracts that from the capacity without a check.
    static constexpr size_t kMinCapacity = size_t{4} << 10;
    static constexpr size_t kMaxCapacity = size_t{1} << 20;
    static constexpr size_t kMaxLine = 512;  // the longest line but a group name

    // Keeps a reference to the sink, which must outlive the buffer. data_ is sized from capacity_,
    // so capacity_ has to stay declared before it.
    TextBuffer(const ObjSink& sink, size_t expectedBytes)
        : sink_(sink),
          capacity_(std::clamp(expectedBytes, kMinCapacity, kMaxCapacity)),
          data_(new char[capacity_]) {}

    // Room for one line of at most kMaxLine characters.
    char* line() {
        // With 4096 bytes this flushes once more than 3584 are used, leaving at least 512. The
        // caller writes at the returned pointer and must then pass the end to done(), or the line
        // is not kept.
        if (used_ > capacity_ - kMaxLine) flush();
        return data_.get() + used_;
    }
    void done(char* end) { used_ = static_cast<size_t>(end - data_.get()); }
    void append(const char* text, size_t n) {
        // Flushing before the direct call below keeps the text in order when a piece is larger
        // than the whole buffer.
        if (n > capacity_ - used_) flush();
        if (n > capacity_) {
            if (ok_) ok_ = sink_(text, n);
            return;
        }
        std::memcpy(data_.get() + used_, text, n);
        used_ += n;
    }
    // Must be called at the end: no destructor flushes, so the last lines would be lost.
    bool finish() {
        flush();
        return ok_;
    }

private:
    void flush() {
        // After the first failure the sink is not called again. The buffer is still emptied, so
        // formatting can carry on within its bounds.
        if (used_ && ok_) ok_ = sink_(data_.get(), used_);
        used_ = 0;
    }

    const ObjSink& sink_;
    size_t capacity_;
    std::unique_ptr<char[]> data_;
    size_t used_ = 0;
    bool ok_ = true;
};

inline char* put(char* p, const char* text, size_t n) {
    std::memcpy(p, text, n);
    return p + n;
}

// Copied rather than cast, as the address need not be aligned for a float.
inline float floatAt(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// The first 12 bytes of vertex i; past the end of the vertex bytes (opaque
// formats narrower than a position) they read as zeros.
void positionOf(const EmgMesh& mesh, size_t i, float xyz[3]) {
    const size_t at = i * mesh.vertexSize;
    if (mesh.vertexSize >= 12) {
        std::memcpy(xyz, mesh.vertices.data() + at, 12);
        return;
    }
    // With 8-byte vertices, z comes from the first four bytes of the next vertex, and for the last
    // vertex it is zero.
    uint8_t bytes[12] = {};
    for (size_t b = 0; b < 12 && at + b < mesh.vertices.size(); ++b) bytes[b] = mesh.vertices[at + b];
    std::memcpy(xyz, bytes, 12);
}

// The corners read "p/t/n", "p//n" and "p".
enum class FaceForm { Full, NormalOnly, PositionOnly };

FaceForm faceFormOf(uint32_t vertexSize) {
    // Tested first because a vertex with texture coordinates has normals too.
    if (objHasTexCoords(vertexSize)) return FaceForm::Full;
    if (objHasNormals(vertexSize)) return FaceForm::NormalOnly;
    return FaceForm::PositionOnly;
}

class FaceWriter {
public:
    FaceWriter(TextBuffer& text, const ObjNumbering& base, FaceForm form) : text_(text), base_(base), form_(form) {}

    void face(uint32_t a, uint32_t b, uint32_t c) {
        char* p = text_.line();
        *p++ = 'f';
        p = corner(p, a);
        p = corner(p, b);
        p = corner(p, c);
        *p++ = ' ';
        *p++ = '\n';
        text_.done(p);
    }

private:
    // OBJ counts from 1, hence the + 1. With 100 positions and 100 normals already written, index
    // 4 of a mesh without texture coordinates becomes "105//105".
    char* corner(char* p, uint32_t index) {
        *p++ = ' ';
        p = obj::formatUnsigned(p, base_.positions + index + 1);
        if (form_ == FaceForm::PositionOnly) return p;
        *p++ = '/';
        if (form_ == FaceForm::Full) p = obj::formatUnsigned(p, base_.texCoords + index + 1);
        *p++ = '/';
        return obj::formatUnsigned(p, base_.normals + index + 1);
    }

    TextBuffer& text_;
    const ObjNumbering& base_;
    FaceForm form_;
};

bool toFile(OutputFile& out, const char* data, size_t n) { return out.write(data, n); }

}  // namespace

bool objHasTexCoords(uint32_t vertexSize) { return vertexSize == 64; }
bool objHasNormals(uint32_t vertexSize) { return vertexSize == 64 || vertexSize == 40; }

bool writeObjVertices(const ObjSink& sink, const EmgMesh& mesh) {
    // Up to three lines a vertex, of about 40 characters each.
    TextBuffer text(sink, size_t{mesh.vertexCount} * 120 + 16);
    const size_t count = mesh.vertexCount;
    const size_t size = mesh.vertexSize;
    const uint8_t* bytes = mesh.vertices.data();
    for (size_t i = 0; i < count; ++i) {
        float xyz[3];
        positionOf(mesh, i, xyz);
        char* p = text.line();
        *p++ = 'v';
        for (float f : xyz) {
            *p++ = ' ';
            p = obj::formatFixed6(p, f);
        }
        p = put(p, " \n", 2);
        text.done(p);
    }
    if (objHasTexCoords(mesh.vertexSize)) {
        text.append("\n", 1);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* v = bytes + i * size;
            char* p = text.line();
            p = put(p, "vt ", 3);
            // In a 64-byte vertex the position takes bytes 0 to 11, the normal 12 to 23 and the
            // texture coordinates 24 to 31.
            p = obj::formatFixed6(p, floatAt(v + 24));
            *p++ = ' ';
            p = obj::formatFixed6(p, -floatAt(v + 28));  // v flipped, not 1 - v
            p = put(p, " \n", 2);
            text.done(p);
        }
    }
    if (objHasNormals(mesh.vertexSize)) {
        text.append("\n", 1);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* v = bytes + i * size;
            char* p = text.line();
            p = put(p, "vn", 2);
            for (int k = 0; k < 3; ++k) {
                *p++ = ' ';
                p = obj::formatFixed6(p, floatAt(v + 12 + 4 * k));
            }
            p = put(p, " \n", 2);
            text.done(p);
        }
    }
    return text.finish();
}

bool writeObjFaces(const ObjSink& sink, const EmgMesh& mesh, const ObjNumbering& base) {
    // At most a face per index, each line about 40 characters, and the names.
    size_t expected = 0;
    for (const EmgSubmesh& submesh : mesh.submeshes) expected += submesh.indices.size() * 40 + submesh.name.size() + 4;
    TextBuffer text(sink, expected);
    FaceWriter faces(text, base, faceFormOf(mesh.vertexSize));
    for (const EmgSubmesh& submesh : mesh.submeshes) {
        // A line break inside a name would start a line of its own, which
        // OBJ readers (and the injection) would take for data.
        std::string group = "g " + submesh.name + "\n";
        // Starts after "g " and stops before the closing line break, which must stay.
        for (size_t i = 2; i + 1 < group.size(); ++i)
            if (group[i] == '\n' || group[i] == '\r') group[i] = ' ';
        // Appended instead of written through line(), because a name may be longer than kMaxLine.
        text.append(group.data(), group.size());
        const std::vector<uint16_t>& idx = submesh.indices;
        if (mesh.strips) {
            forEachStripFace(idx, [&](uint32_t a, uint32_t b, uint32_t c) { faces.face(a, b, c); });
        } else {
            // An incomplete triangle at the end is dropped: 7 indices give two faces. Adding to i
            // instead of subtracting from size() keeps short lists from wrapping round.
            for (size_t i = 0; i + 2 < idx.size(); i += 3) faces.face(idx[i], idx[i + 1], idx[i + 2]);
        }
    }
    return text.finish();
}

bool writeObjVertices(OutputFile& out, const EmgMesh& mesh) {
    return writeObjVertices([&](const char* d, size_t n) { return toFile(out, d, n); }, mesh);
}

bool writeObjFaces(OutputFile& out, const EmgMesh& mesh, const ObjNumbering& base) {
    return writeObjFaces([&](const char* d, size_t n) { return toFile(out, d, n); }, mesh, base);
}

// Call it after the mesh's faces are written, since they need the numbering from before it. Each
// counter grows only if such lines exist: a 64-byte mesh of 10 vertices and a 40-byte one of 5
// give 15 positions, 10 texture coordinates and 15 normals.
void advanceObjNumbering(ObjNumbering& numbering, const EmgMesh& mesh) {
    numbering.positions += mesh.vertexCount;
    if (objHasTexCoords(mesh.vertexSize)) numbering.texCoords += mesh.vertexCount;
    if (objHasNormals(mesh.vertexSize)) numbering.normals += mesh.vertexCount;
}

bool writeModelObj(EndianMode mode, const AssetBlock& model, OutputFile& out) {
    ObjNumbering base;
    bool ok = true;
    InputStream in;
    std::string openPath;
    for (const auto& child : model.children) {
        if (!child || child->kind() != BlockKind::Emg) continue;
        // Neighbouring children from the same file share one open stream.
        if (openPath != child->path) {
            openPath = child->path;
            in.open(openPath);  // a file that cannot be opened stays closed
        }
        EmgMesh mesh;
        // A mesh that cannot be read is skipped without making the result false. It wrote no
        // lines, so the numbering must not advance either.
        if (!in.isOpen() || !mesh.readEmg(mode, in, child->offset, false)) continue;
        // Once a write has failed, ok stays false and nothing more is written.
        ok = ok && writeObjVertices(out, mesh) && writeObjFaces(out, mesh, base);
        advanceObjNumbering(base, mesh);
    }
    return ok;
}

}  // namespace tavox
