#pragma once
// Reading an OBJ file back and writing its positions into the EMG block it
// was exported from.
//
// Only the "v", "vt" and "vn" lines are read (faces, groups and everything
// else are ignored), exactly as "v %f %f %f", "vt %f %f" and "vn %f %f %f"
// scan them: a line whose numbers do not all convert is skipped. Lines are
// taken in pieces of at most 1023 characters, a longer line making several.
//
// The injection changes the first 12 bytes (the position) of every vertex
// of one EMG block and nothing else; the file first moves to a numbered
// backup and is written anew, and any failure puts the backup back.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "assets/asset_block.h"
#include "assets/byte_order.h"

namespace tavox {

struct ObjVec3 {
    float x, y, z;
};
struct ObjVec2 {
    float u, v;
};

// The lists readObj fills; a null list is neither read nor filled.
struct ObjLists {
    std::vector<ObjVec3>* positions = nullptr;
    std::vector<ObjVec2>* texCoords = nullptr;  // (u, -v): the export's flip undone
    std::vector<ObjVec3>* normals = nullptr;
};

// Reads the lines of an OBJ text held in memory.
void parseObjText(const char* data, size_t size, const ObjLists& lists);
// Reads an OBJ file: false when the path is empty; raises
// Edition::Exception ("Unable to open", the OBJ's path) when it cannot be opened.
bool readObj(const std::string& path, const ObjLists& lists);

// Messages of the injection.
inline constexpr const char* kVertexCountRefusal =
    "Triangles edition is not allowed:The obj file to inject must contain exactly the same vertex count as the "
    "EMG block.Please export an EMG block, edit vertex (position/normal/texcoords and inject back the same file";
inline constexpr const char* kVertexSizeRefusal =
    "Unable to inject: the vertices of this EMG block are smaller than a position (12 bytes)";
inline constexpr const char* kVertexDataOutside =
    "Unable to inject: the vertex data of this EMG block lies outside the file";

// Writes the OBJ's positions into the EMG block (in the block's byte order).
// True when the file was rewritten; false when `objPath` is empty. Raises
// Edition::Exception with the messages above or those of the rewrite.
bool injectObjIntoEmg(EndianMode mode, const AssetBlock& block, const std::string& objPath);

}  // namespace tavox
