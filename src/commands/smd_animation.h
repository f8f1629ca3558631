#pragma once
// Studiomdl Data (SMD, version 1) files of an animation block: the skeleton
// in its bind pose, and one file per animation with one frame per
// animation frame. Every frame holds each bone's transform relative to its
// parent, converted as the model skeleton's SMD converts it (x negated, y
// and z swapped, Euler angles of the local rotation), which is how
// Source-style tools import SMD animations.

#include <string>

#include "anim/animation.h"
#include "assets/output_file.h"

namespace tavox {

// "nodes" (every bone with its parent, -1 for a root), then one "skeleton"
// frame at time 0: the bind pose. False when a write failed.
bool writeAnimationSkeletonSmd(const AnimationSet& set, OutputFile& out);

// The same nodes, then frames 0 to duration - 1 (one frame for an animation
// of no duration), each the pose that `tavox pose` gives for the
// animation's name at that frame. False when a write failed.
bool writeAnimationSmd(const AnimationSet& set, const Animation& animation, OutputFile& out);

}  // namespace tavox
