// Reads arbitrary bytes as an EMA block, in the byte order chosen by the
// first byte, checks that it holds together, and poses the bind pose and its
// first animations at a few times (before, inside and after them, and the
// same time twice).
#include <cstddef>
#include <cstdint>

#include "anim/animation.h"
#include "anim/pose.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const tavox::EndianMode mode = data[0] & 1 ? tavox::EndianMode::Big : tavox::EndianMode::Little;
    tavox::InputStream in;
    in.openMemory(data + 1, size - 1);
    (void)tavox::animationStructureProblem(mode, in, 0, static_cast<int64_t>(size - 1));
    tavox::AnimationSet set;
    if (!tavox::readAnimationSet(mode, in, 0, set)) return 0;
    tavox::Pose pose;
    const float times[] = {0.0f, 0.5f, 0.5f, 7.25f, 1000.0f, -3.0f};
    for (float t : times) (void)tavox::computePose(set, pose, tavox::kReferencePose, t);
    for (size_t i = 0; i < set.names.size() && i < 8; ++i)
        for (float t : times) (void)tavox::computePose(set, pose, set.names[i], tavox::wrapTime(t, set.animations[i].duration));
    return 0;
}
