/*
 * Joins the binding that bindSkin makes with the pose: each joint's inverse bind matrix comes
 * first in the product, and joints whose pose bone lies past the pose's end are skipped.
 */
#include "support/skin_reference.h"

#include "anim/skin.h"

namespace tavox::test {

std::map<uint16_t, Matrix4> skinMatrices(const ModelSkeleton& model, const std::map<uint16_t, Matrix4>& bindWorld,
                                         const std::vector<Matrix4>& pose, const AnimationSet& set) {
    const SkinBinding binding = bindSkin(model, bindWorld, set.skeleton);
    std::map<uint16_t, Matrix4> skin;
    for (const SkinJoint& j : binding.joints)
        if (j.poseBone < pose.size()) skin[j.modelBone] = j.inverseBind * pose[j.poseBone];
    return skin;
}

}  // namespace tavox::test
