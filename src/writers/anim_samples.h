#pragma once
// A small animated character, for the demo files, the fuzz seeds and the
// tests: a humanoid skeleton whose left leg is driven by a two-bone IK
// chain and whose middle spine bone blends between its neighbours, with
// animations that exercise every track form.

#include <string>
#include <vector>

#include "writers/anim_writers.h"

namespace tavox::writers {

// The animation skeleton (with the IK goal and pole bones and both IK
// entries); `mode` is the byte order the IK payloads are written in.
SkeletonDesc dancerAnimationSkeleton(EndianMode mode);
// The model's skeleton: the same bones by name, without the IK helpers, so
// that several bones have other indices than in the animation skeleton.
SkeletonDesc dancerModelSkeleton();
// "walk" (the IK leg steps, byte times, u16 indices, tangents), "wave"
// (u16 times, u32 indices) and "kick" (an absolute goal track).
std::vector<AnimationDesc> dancerAnimations();
// The whole EMA block.
Bytes writeDancerEma(EndianMode mode);

}  // namespace tavox::writers
