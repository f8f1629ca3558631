/*
 * Words the vertex count in a mesh block's header and the number of positions in an OBJ as a hint,
 * giving an empty string if either read fails or the OBJ reader throws.
 */
#include "commands/inject_hint.h"

#include <vector>

#include "assets/input_stream.h"
#include "model/emg.h"
#include "model/obj_import.h"

namespace tavox {

std::string vertexCountHint(EndianMode mode, const AssetBlock& block, const std::string& objPath) {
    InputStream in;
    if (!in.open(block.path)) return {};
    EmgMeshHeader header{};
    in.seek(block.offset + 16);
    readRecord(mode, in, &header, kEmgMeshHeaderLayout);
    if (in.failed()) return {};
    std::vector<ObjVec3> positions;
    try {
        ObjLists lists;
        lists.positions = &positions;
        if (!readObj(objPath, lists)) return {};
    } catch (const std::exception&) {
        return {};
    }
    std::string hint = "The OBJ has " + std::to_string(positions.size()) + " vertices, the mesh " +
                       std::to_string(header.vertexCount);
    // Dropped vertices can only explain a smaller OBJ, so 120 against 100 gets the counts without
    // a cause.
    if (positions.size() < header.vertexCount)
        hint += ": an importer that drops the vertices no face uses (Blender's OBJ importer does) is the likely cause";
    return hint;
}

}  // namespace tavox
