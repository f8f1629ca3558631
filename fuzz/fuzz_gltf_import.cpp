// Reads arbitrary bytes as a glTF model (a .glb, or a .gltf with one file
// for every URI; see gltf_input.h for the layout) and rebuilds the parts of
// a model from its meshes. A damaged file is refused with a message; a
// rebuilt part reads back and keeps the game's limits.
#include <cstddef>
#include <cstdint>

#include "fuzz/gltf_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tavox::fuzzing::importGltfInput(data, size);
    return 0;
}
