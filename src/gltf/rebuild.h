#pragma once
// The game's meshes rebuilt from a glTF model (import.h): plain data in
// (the parts as read, their bytes, the skeleton), the parts' new bytes out.
//
// What goes where: a part is found by the name our export gives its mesh
// node (partName), a submesh by its material's name (submeshName); a name
// Blender made unique with a ".001"-like ending is found by the name before
// it. Bones are found by name in the skeleton.
//
// A part whose glTF mesh is what our export of it gives (the same triangles
// with the same positions, normals, texture coordinates and weights, within
// what a trip through Blender leaves) keeps its bytes; a part in an opaque
// vertex format is compared by its positions, all the export writes of it.
// Any other is rebuilt in its own vertex format (64, 40 or 32 bytes; the
// opaque formats are refused) and its strips-or-lists choice:
//   - the export's conversion undone (z mirrored back, winding reversed back);
//   - vertices welded where every attribute is equal, at most 65,535;
//   - normals from the glTF, else from the faces; tangents from the glTF,
//     else per triangle, made orthogonal to the normal; colours from
//     COLOR_0, else white;
//   - each vertex's four strongest influences, renormalised; a bone the
//     skeleton lacks is refused;
//   - submeshes split where a bone table would pass 24 bones or an index
//     list 65,535 indices, greedily by shared bones; each bone table holds
//     the bones its vertices use;
//   - indices ordered for a first-in-first-out vertex cache of 16 vertices
//     (meshoptimizer), made into strips
//     joined by repeated indices for a part that had strips (checked to give
//     exactly the triangles).

#include <cstdint>
#include <string>
#include <vector>

#include "anim/skeleton.h"
#include "assets/byte_order.h"
#include "gltf/import.h"
#include "model/emg.h"

namespace tavox::gltf {

// The program's limits on a part.
inline constexpr size_t kMaxBonesPerSubmesh = 24;
inline constexpr size_t kMaxIndices = 65535;
inline constexpr size_t kMaxVertices = 65535;

struct PartSource {
    std::string name;                            // partName of the part
    const EmgMesh* mesh = nullptr;               // as read
    const std::vector<uint8_t>* bytes = nullptr;  // the part's block as stored
};

struct PartCounts {
    size_t vertices = 0, triangles = 0, submeshes = 0, bones = 0;
};

enum class PartFate {
    Kept,       // the glTF has no mesh for it
    Unchanged,  // its glTF mesh is what our export gives: its bytes stay
    Rebuilt,
    Refused,    // `problem` says why
};

struct PartRebuild {
    PartFate fate = PartFate::Kept;
    std::string problem;
    std::vector<uint8_t> bytes;  // Rebuilt: the new block
    PartCounts before, after;
    std::vector<std::string> newSubmeshes;  // materials that matched no submesh
};

struct RebuildOptions {
    EndianMode mode = EndianMode::Little;
    const ModelSkeleton* skeleton = nullptr;  // null: influences are not read
    bool force = false;                       // rebuild even an unchanged part
};

PartRebuild rebuildPart(const PartSource& part, const InMesh& mesh, const RebuildOptions& options);

// The counts of a part as it is.
PartCounts countsOf(const EmgMesh& mesh);

// Which glTF mesh each part takes (-1: none), and the meshes no part takes.
struct Matching {
    std::vector<int> meshOfPart;
    std::vector<size_t> leftOut;
};
Matching matchParts(const std::vector<std::string>& partNames, const InModel& model);

// A name without the ".001"-like ending Blender gives a copy ("body.002" is
// "body"); the name itself when it has none.
std::string withoutCopyNumber(const std::string& name);

}  // namespace tavox::gltf
