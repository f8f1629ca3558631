#pragma once
// The skinning matrices of a model worked out the plain way, afresh on every
// call: the reference that the palette of anim/skin.h and the views'
// skinning are compared against.

#include <cstdint>
#include <map>
#include <vector>

#include "anim/animation.h"
#include "anim/skeleton.h"
#include "anim/transform.h"

namespace tavox::test {

// The skinning matrices of a model for a pose of an animation set whose
// bones it shares by name: for each model bone with a name that the set
// knows (its lowest index wins), inverse(bind world) * pose world. Bones
// without a name, a match, a pose matrix or an invertible bind matrix are
// left out.
std::map<uint16_t, Matrix4> skinMatrices(const ModelSkeleton& model, const std::map<uint16_t, Matrix4>& bindWorld,
                                         const std::vector<Matrix4>& pose, const AnimationSet& set);

}  // namespace tavox::test
