/*
 * Matches model bones to animation bones by name once, then combines the stored inverse bind
 * matrices with each pose, so the per-frame fill needs no name lookup. The palette is sized in a
 * separate step that has to come before the first fill.
 */
#include "anim/skin.h"

#include <string_view>

namespace tavox {

SkinBinding bindSkin(const ModelSkeleton& model, const std::map<uint16_t, Matrix4>& bindWorld,
                     const AnimationSkeleton& skeleton) {
    std::map<std::string_view, uint16_t> indexByName;
    for (size_t i = 0; i < skeleton.names.size(); ++i)
        indexByName.emplace(skeleton.names[i], static_cast<uint16_t>(i));

    SkinBinding binding;
    for (const auto& [bone, bind] : bindWorld) {
        auto name = model.names.find(bone);
        if (name == model.names.end()) continue;
        auto match = indexByName.find(name->second);
        if (match == indexByName.end() || match->second >= skeleton.bones.size()) continue;
        SkinJoint joint{bone, match->second, {}};
        if (!invert(bind, joint.inverseBind)) continue;
        binding.joints.push_back(joint);
        // bindWorld iterates in ascending bone number, so the last joint kept decides the size:
        // joints 2 and 7 give 8.
        binding.paletteSize = size_t{bone} + 1;
    }
    return binding;
}

void resetSkinPalette(const SkinBinding& binding, std::vector<Matrix4>& palette) {
    palette.assign(binding.paletteSize, Matrix4::identity());
}

void fillSkinPalette(const SkinBinding& binding, const std::vector<Matrix4>& pose, std::vector<Matrix4>& palette) {
    if (palette.size() < binding.paletteSize) return;
    // Vectors are rows, so the inverse bind acts first and takes a vertex into its bone's space
    // before the pose places it.
    for (const SkinJoint& j : binding.joints)
        palette[j.modelBone] = j.poseBone < pose.size() ? j.inverseBind * pose[j.poseBone] : Matrix4::identity();
}

}  // namespace tavox
