/*
 * Writes bone hierarchies and poses as SMD text. Both writers begin with the same node list, which
 * also opens the "skeleton" section, and must therefore add their frames and the closing "end"
 * themselves. The bind pose comes straight from the bones, while animation frames are computed as
 * world matrices and brought back to parent space before the shared line formatter converts their
 * axes.
 */
#include "commands/smd_animation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "anim/pose.h"

namespace tavox {

namespace {

// A bone name as one quoted SMD token: quotes and control characters
// would end the token or the line, and become '_'.
std::string quotedName(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        out += (c == '"' || u < 0x20 || u == 0x7F) ? '_' : c;
    }
    out += '"';
    return out;
}

bool writeNodes(const AnimationSet& set, OutputFile& out) {
    std::string text = "version 1\nnodes\n";
    const AnimationSkeleton& sk = set.skeleton;
    for (uint32_t i = 0; i < sk.boneCount(); ++i) {
        const uint16_t parent = sk.parentOf(static_cast<uint16_t>(i));
        text += std::to_string(i) + " " + quotedName(sk.names[i]) + " ";
        // A bone that names itself as its parent is written as a root, just like one without a
        // parent.
        text += parent == kNoBone || parent == i ? std::string("-1") : std::to_string(parent);
        text += '\n';
    }
    text += "end\nskeleton\n";
    return out.write(text);
}

// One bone's line of a frame, from its transform relative to its parent,
// converted as the model skeleton's SMD converts its bind matrices.
void appendBoneLine(std::string& text, uint32_t index, const Matrix4& local) {
    const auto& m = local.m;
    // The translation is in the fourth row: (1, 2, 3) is written as -1 3 2.
    const float px = -m[3][0], py = m[3][2], pz = m[3][1];
    const float rx = std::atan2(-m[2][1], m[1][1]);
    // Rounding can push the matrix element slightly past 1, where asin would give NaN; the clamp
    // turns 1.0000001 into 1.
    const float ry = std::asin(std::clamp(m[0][1], -1.0f, 1.0f));
    const float rz = -std::atan2(-m[0][2], m[0][0]);
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%u  %f %f %f %f %f %f\n", index, static_cast<double>(px),
                  static_cast<double>(py), static_cast<double>(pz), static_cast<double>(rx),
                  static_cast<double>(ry), static_cast<double>(rz));
    text += buffer;
}

}  // namespace

bool writeAnimationSkeletonSmd(const AnimationSet& set, OutputFile& out) {
    if (!writeNodes(set, out)) return false;
    std::string text = "time 0\n";
    // The bind matrices are written without dividing by the parent's, so they have to be relative
    // to the parent already.
    for (uint32_t i = 0; i < set.skeleton.boneCount(); ++i) appendBoneLine(text, i, set.skeleton.bones[i].bindMatrix);
    text += "end\n";
    return out.write(text);
}

bool writeAnimationSmd(const AnimationSet& set, const Animation& animation, OutputFile& out) {
    if (!writeNodes(set, out)) return false;
    const AnimationSkeleton& sk = set.skeleton;
    // A duration of 30 gives frames 0 to 29, and a duration of 0 still gives frame 0.
    const uint32_t frames = std::max<uint32_t>(animation.duration, 1);
    Pose pose;
    std::string text;
    for (uint32_t f = 0; f < frames; ++f) {
        const std::vector<Matrix4>& world = computePose(set, pose, animation.name.str(), static_cast<float>(f));
        text = "time " + std::to_string(f) + "\n";
        for (uint32_t i = 0; i < sk.boneCount() && i < world.size(); ++i) {
            const uint16_t parent = sk.parentOf(static_cast<uint16_t>(i));
            Matrix4 local = world[i];
            Matrix4 parentInverse;
            // world = local * parent's world: local = world * inverse(parent's world).
            if (parent != kNoBone && parent != i && parent < world.size() && invert(world[parent], parentInverse))
                local = world[i] * parentInverse;
            appendBoneLine(text, i, local);
        }
        // Each frame is written before the next replaces the text, so memory holds one frame at a
        // time and a failed write stops the work early.
        if (!out.write(text)) return false;
    }
    return out.write("end\n", 4);
}

}  // namespace tavox
