#pragma once
// Skinning a model with the poses of an animation set whose bones it
// shares by name. Which model bone follows which animated bone, and the
// inverse of each one's world bind matrix, are worked out once per model
// and set; each frame then fills one palette of matrices, by model bone
// number, that every mesh of the model reads. Filling allocates nothing.
//
//     const SkinBinding binding = bindSkin(model, model.bindWorldMatrices(), set.skeleton);
//     std::vector<Matrix4> palette;
//     resetSkinPalette(binding, palette);
//     // each frame:
//     fillSkinPalette(binding, computePose(set, pose, name, t), palette);

#include <cstdint>
#include <map>
#include <vector>

#include "anim/skeleton.h"
#include "anim/transform.h"

namespace tavox {

// A model bone that follows an animated bone.
struct SkinJoint {
    uint16_t modelBone = 0;
    uint16_t poseBone = 0;  // the animation skeleton's bone of the same name
    Matrix4 inverseBind;    // inverse(world bind matrix of the model bone)
};

struct SkinBinding {
    std::vector<SkinJoint> joints;  // in ascending model bone number
    size_t paletteSize = 0;         // one more than the highest model bone number
};

// Each model bone of `bindWorld` whose name the animation skeleton knows
// (its lowest index wins) becomes a joint; bones without a name, a match or
// an invertible bind matrix are left out.
SkinBinding bindSkin(const ModelSkeleton& model, const std::map<uint16_t, Matrix4>& bindWorld,
                     const AnimationSkeleton& skeleton);

// Sizes the palette for the binding, every entry the identity (what a bone
// left out keeps).
void resetSkinPalette(const SkinBinding& binding, std::vector<Matrix4>& palette);

// palette[joint.modelBone] := joint.inverseBind * pose[joint.poseBone] for
// every joint; a joint whose bone the pose lacks reads the identity. The
// palette must have been reset for this binding.
void fillSkinPalette(const SkinBinding& binding, const std::vector<Matrix4>& pose, std::vector<Matrix4>& palette);

}  // namespace tavox
