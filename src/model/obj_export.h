#pragma once
// Wavefront OBJ export of meshes and models.
//
// One "v" line per vertex in vertex order (never welded or dropped, so that
// the file can be injected back), then the texture coordinates ("vt u -v")
// and normals of the formats that have them, each section after an empty
// line, then per submesh a "g name" line and its faces. Numbers are written
// as printf's "%f" and "%d" would write them.
//
// Face corners use the shortest valid form for the mesh's format:
// "a/a/a" (64-byte vertices: texture coordinate and normal), "a//a"
// (40-byte: normal only), "a" (32-byte and opaque formats).

#include <cstdint>
#include <functional>

#include "assets/asset_block.h"
#include "assets/byte_order.h"
#include "assets/output_file.h"
#include "model/emg.h"

namespace tavox {

// How many "v", "vt" and "vn" lines a file holds before a mesh: its face
// corners count on from them (OBJ numbers are 1-based and file-wide).
struct ObjNumbering {
    uint64_t positions = 0;
    uint64_t texCoords = 0;
    uint64_t normals = 0;
};

// Whether the OBJ text of a vertex format has "vt" / "vn" lines.
bool objHasTexCoords(uint32_t vertexSize);
bool objHasNormals(uint32_t vertexSize);

// Receives the text in large pieces; false when it could not be stored.
using ObjSink = std::function<bool(const char* data, size_t size)>;

// The "v", "vt" and "vn" sections of a mesh.
bool writeObjVertices(const ObjSink& sink, const EmgMesh& mesh);
// The "g" lines and faces of every submesh, numbered from `base`.
bool writeObjFaces(const ObjSink& sink, const EmgMesh& mesh, const ObjNumbering& base = {});
// The same into a file; false when a write failed.
bool writeObjVertices(OutputFile& out, const EmgMesh& mesh);
bool writeObjFaces(OutputFile& out, const EmgMesh& mesh, const ObjNumbering& base = {});
// `numbering` moved past the lines that writeObjVertices writes for `mesh`.
void advanceObjNumbering(ObjNumbering& numbering, const EmgMesh& mesh);

// Every "#EMG" part of a model block, in part order, into one OBJ text,
// each part's face corners counting on from the parts before it. Parts
// that cannot be read are left out. False when a write failed.
bool writeModelObj(EndianMode mode, const AssetBlock& model, OutputFile& out);

}  // namespace tavox
