// Reads arbitrary bytes as an EMA block (poses every animation at a few
// times) or as an EMO model's skeleton, in the byte order chosen by the
// first byte.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "anim/animation.h"
#include "anim/pose.h"
#include "anim/skeleton.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const tavox::EndianMode mode = data[0] & 1 ? tavox::EndianMode::Big : tavox::EndianMode::Little;
    tavox::InputStream in;
    in.openMemory(data + 1, size - 1);
    if (std::memcmp(data + 1, "#EMO", 4) == 0) {
        tavox::ModelSkeleton model;
        std::vector<int64_t> parts;
        if (model.readEmoModel(mode, in, 0, &parts)) (void)model.bindWorldMatrices();
        return 0;
    }
    tavox::AnimationSet set;
    if (!tavox::readAnimationSet(mode, in, 0, set)) return 0;
    tavox::Pose pose;
    const float times[] = {0.0f, 0.5f, 7.25f, 1000.0f, -3.0f};
    for (float t : times) (void)tavox::computePose(set, pose, "Ref. pose", t);
    for (size_t i = 0; i < set.names.size() && i < 8; ++i)
        for (float t : times) (void)tavox::computePose(set, pose, set.names[i], t);
    return 0;
}
