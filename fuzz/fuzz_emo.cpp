// Reads arbitrary bytes as an EMO model, in the byte order chosen by the
// first byte, as the model view does: the skeleton with its world bind
// matrices, the part table, and every visible part as a mesh.
#include <cstddef>
#include <cstdint>

#include "anim/skeleton.h"
#include "model/emg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const tavox::EndianMode mode = data[0] & 1 ? tavox::EndianMode::Big : tavox::EndianMode::Little;
    tavox::InputStream in;
    in.openMemory(data + 1, size - 1);
    tavox::ModelSkeleton model;
    std::vector<int64_t> parts;
    if (!model.readEmoModel(mode, in, 0, &parts)) return 0;
    (void)model.bindWorldMatrices();
    tavox::EmgMesh mesh;
    for (size_t i = 0; i < parts.size() && i < 16; ++i) (void)mesh.readEmg(mode, in, parts[i], true);
    return 0;
}
