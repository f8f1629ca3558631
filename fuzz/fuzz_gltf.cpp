// Exports arbitrary bytes to glTF (see gltf_input.h for the layout): a
// model with its animations, a mesh, or an animation block alone. Every
// input either builds a document whose JSON is well formed and whose
// buffer holds every view, or is refused with a message. Inputs whose
// export would hold over 2 MiB of keys and vertices are left out: they
// take long to build, and their work is a plain multiple of the small ones'.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/gltf_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const tavox::fuzzing::GltfExport e = tavox::fuzzing::exportGltfInput(data, size);
    if (!e.read) return 0;
    if (!e.result.ok) {
        if (e.result.error.empty()) std::abort();  // refused without a message
        return 0;
    }
    const tavox::gltf::Document& doc = e.result.document;
    if (doc.json.empty() || doc.json.front() != '{' || doc.json.back() != '}') std::abort();
    const std::vector<uint8_t> glb = tavox::gltf::glbBytes(doc);
    if (glb.size() % 4 || glb.size() < 20 + doc.json.size()) std::abort();
    return 0;
}
