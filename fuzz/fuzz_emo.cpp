// Reads arbitrary bytes as an EMO model, in the byte order chosen by the
// first byte, as the model view does: the skeleton with its world bind
// matrices, the part table, and every visible part as a mesh. Then parses
// the layouts of the model and of its first parts, which must hold together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "anim/skeleton.h"
#include "model/emg.h"
#include "model/emg_layout.h"
#include "model/emo_layout.h"

namespace {

void check(const tavox::ContainerLayout& layout) {
    if (!tavox::layoutFault(layout).empty()) std::abort();
}

}  // namespace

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

    // Budgets of the size of the input, as `tree --layout` gives them.
    const size_t budget = 4096;
    const tavox::ContainerLayout emo = tavox::containerLayout(tavox::parseEmoLayout(mode, in, 0, in.size(), {0, budget, true}), in.size());
    check(emo);
    for (const tavox::LayoutSpan& s : emo.spans)
        if (s.kind == tavox::SpanKind::EmoPart && s.index < 16)
            check(tavox::containerLayout(tavox::parseEmgLayout(mode, in, s.offset, s.size, {0, budget, true}), in.size()));
    return 0;
}
