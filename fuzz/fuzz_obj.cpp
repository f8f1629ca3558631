// Reads arbitrary bytes as the OBJ text of an injection.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/obj_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<tavox::ObjVec3> positions, normals;
    std::vector<tavox::ObjVec2> texCoords;
    tavox::parseObjText(reinterpret_cast<const char*>(data), size, tavox::ObjLists{&positions, &texCoords, &normals});
    return 0;
}
