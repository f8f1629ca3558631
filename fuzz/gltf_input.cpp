#include "fuzz/gltf_input.h"

#include <cstring>
#include <memory>
#include <vector>

#include "anim/animation.h"
#include "anim/skeleton.h"
#include "model/emg.h"

namespace tavox::fuzzing {

namespace {
constexpr uint64_t kMaxBuffer = uint64_t{2} << 20;
}  // namespace

GltfExport exportGltfInput(const uint8_t* data, size_t size) {
    GltfExport out;
    if (size < 5) return out;
    const EndianMode mode = data[0] & 1 ? EndianMode::Big : EndianMode::Little;
    out.form = data[0] & 2 ? gltf::Form::Separate : gltf::Form::Binary;
    uint32_t n = 0;
    for (int k = 0; k < 4; ++k) n |= uint32_t{data[1 + k]} << (8 * k);
    const uint8_t* model = data + 5;
    const size_t modelSize = std::min<size_t>(n, size - 5);
    const uint8_t* anim = model + modelSize;
    const size_t animSize = size - 5 - modelSize;

    gltf::Source source;
    source.name = "fuzz";
    ModelSkeleton skeleton;
    AnimationSet animations;
    std::vector<std::unique_ptr<EmgMesh>> meshes;
    InputStream in;
    in.openMemory(model, modelSize);
    if (animSize) {
        InputStream a;
        a.openMemory(anim, animSize);
        if (readAnimationSet(mode, a, 0, animations)) source.animations = &animations;
    }
    std::vector<int64_t> parts;
    if (modelSize >= 4 && std::memcmp(model, "#EMO", 4) == 0 && skeleton.readEmoModel(mode, in, 0, &parts)) {
        source.skeleton = &skeleton;
        for (size_t i = 0; i < parts.size() && i < 16; ++i) {
            auto mesh = std::make_unique<EmgMesh>();
            if (!mesh->readEmg(mode, in, parts[i], false)) continue;
            source.parts.push_back({mesh.get(), (i & 1) != 0});
            meshes.push_back(std::move(mesh));
        }
        out.read = true;
    } else if (modelSize >= 4 && std::memcmp(model, "#EMG", 4) == 0) {
        auto mesh = std::make_unique<EmgMesh>();
        if (mesh->readEmg(mode, in, 0, false)) {
            source.parts.push_back({mesh.get()});
            meshes.push_back(std::move(mesh));
            out.read = true;
        }
    } else {
        out.read = source.animations != nullptr;
    }
    if (!out.read) return out;
    if (gltf::estimatedBufferSize(source) > kMaxBuffer) {
        out.read = false;
        return out;
    }
    out.result = gltf::buildDocument(source, out.form, "fuzz");
    return out;
}

writers::Bytes gltfInput(EndianMode mode, bool separate, const writers::Bytes& model, const writers::Bytes& animations) {
    writers::Bytes out;
    out.push_back(static_cast<uint8_t>((mode == EndianMode::Big ? 1 : 0) | (separate ? 2 : 0)));
    const auto n = static_cast<uint32_t>(model.size());
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(n >> (8 * k)));
    out.insert(out.end(), model.begin(), model.end());
    out.insert(out.end(), animations.begin(), animations.end());
    return out;
}

}  // namespace tavox::fuzzing
