#pragma once
// glTF 2.0 models read back: the meshes of a .glb or .gltf file as plain
// data, for rebuilding the game's meshes from them (rebuild.h).
//
// Parsing is apart from I/O: the document's bytes come in, and a .gltf's
// buffers in other files are asked of a reader the caller gives (the
// command line reads them beside the file). Pictures are never read. A
// damaged or hostile file is refused with a message: every accessor must
// lie inside its buffer view and every view inside its buffer, every index
// name a vertex that exists, every joint a joint of the skin; counts are
// bounded by the bytes that exist.
//
// Everything stays in glTF's space and winding: undoing the export's
// coordinate conversion is the rebuild's business.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavox::gltf {

// A primitive's vertex attributes (per vertex: 3 floats of position and
// normal, 2 of texture coordinate, 4 of tangent; its colour as 4 bytes,
// red, green, blue, alpha, the nearest to COLOR_0's values, a colour of 3
// channels opaque). Absent attributes are empty. Primitives that name the same accessors (as a
// mesh's primitives usually do, each using some of one vertex list) share
// one.
struct InVertices {
    std::vector<float> positions, normals, texCoords, tangents;
    std::vector<std::array<uint8_t, 4>> colours;
    // Skinned meshes: each vertex's four strongest influences from every
    // JOINTS_n / WEIGHTS_n set (a joint named twice summed), strongest
    // first; unused slots have weight 0. Joints are positions in the mesh's
    // jointNames.
    std::vector<std::array<uint16_t, 4>> joints;
    std::vector<std::array<float, 4>> weights;
    size_t count() const { return positions.size() / 3; }
};

// One primitive: its material, its vertices and its triangles.
struct InPrimitive {
    std::string material;                          // its material's name ("" without one)
    std::shared_ptr<const InVertices> vertices;    // never null
    std::vector<uint32_t> triangles;               // three vertex numbers each, glTF winding
    size_t vertexCount() const { return vertices->count(); }
};

// A mesh node: its name (the node's, else its mesh's) and its primitives.
struct InMesh {
    std::string name;
    std::vector<std::string> jointNames;  // the names of its skin's joint nodes
    std::vector<InPrimitive> primitives;
};

struct InModel {
    std::vector<InMesh> meshes;  // in node order
};

// Reads a file that a .gltf names (a buffer), by its URI as written in the
// document (percent-decoded). False when there is no such file.
using ResourceReader = std::function<bool(const std::string& uri, std::vector<uint8_t>& bytes)>;

struct ReadResult {
    bool ok = false;
    std::string error;  // why the file is refused
    InModel model;
};

// Reads a .glb (it starts with "glTF") or a .gltf's JSON text.
ReadResult readModel(const uint8_t* data, size_t size, const ResourceReader& resources = {});

inline constexpr const char* kUnableToReadGltf = "Unable to read the glTF file";

}  // namespace tavox::gltf
