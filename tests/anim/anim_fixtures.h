#pragma once
// Helpers shared by the animation tests: building skeletons and EMA blocks
// with the writers and reading them back from memory.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "anim/animation.h"
#include "anim/pose.h"
#include "anim/skeleton.h"
#include "anim/transform.h"
#include "support/test_support.h"
#include "writers/anim_writers.h"
#include "writers/model_writers.h"

namespace tavox::test {

using writers::AnimationDesc;
using writers::Bytes;
using writers::CurveKey;
using writers::EmaDesc;
using writers::SkeletonBone;
using writers::SkeletonDesc;

inline SkeletonBone makeBone(const std::string& name, uint16_t parent, writers::Matrix16 bind = writers::kIdentity16,
                             float length = 0) {
    SkeletonBone b;
    b.name = name;
    b.parent = parent;
    b.bindMatrix = bind;
    b.length = length;
    return b;
}

// Reads an EMA block held in memory (it must stay alive while `in` is used).
inline AnimationSet readSet(EndianMode mode, const Bytes& ema) {
    AnimationSet set;
    InputStream in;
    in.openMemory(ema.data(), ema.size());
    EXPECT_TRUE(readAnimationSet(mode, in, 0, set));
    return set;
}

inline ModelSkeleton readModel(EndianMode mode, const Bytes& emo, std::vector<int64_t>* parts = nullptr) {
    ModelSkeleton skeleton;
    InputStream in;
    in.openMemory(emo.data(), emo.size());
    EXPECT_TRUE(skeleton.readEmoModel(mode, in, 0, parts));
    return skeleton;
}

inline void expectNear(const Vec3& a, const Vec3& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

inline void expectNear(const Matrix4& a, const Matrix4& b, float tolerance = 1e-5f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << "at row " << r << " column " << c;
}

// A model block whose header says it has no skeleton (offset 0).
inline Bytes zeroSkeletonOffset(EndianMode mode, Bytes emo) {
    writers::ByteWriter w(mode);
    w.bytes(emo);
    w.patchU32(16, 0);
    return w.take();
}

class BothModes : public ::testing::TestWithParam<EndianMode> {};

}  // namespace tavox::test
