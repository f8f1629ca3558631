// Animation SMDs of the batch export: one frame per animation frame, each
// the pose `tavox pose` gives then.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "anim/animation.h"
#include "anim/pose.h"
#include "assets/output_file.h"
#include "cli/cli.h"
#include "commands/smd_animation.h"
#include "support/test_support.h"

namespace tavox {
namespace {

struct BoneLine {
    int bone = -1;
    // Position and rotation, the latter in radians, as the test compares it with atan2 and asin.
    float p[3] = {}, r[3] = {};
};

// The frames of an SMD's "skeleton" section, in order.
std::vector<std::vector<BoneLine>> readFrames(const std::string& path, std::vector<int>& parents) {
    // parents is appended to, one entry per node line, so it has to come in empty. A file that
    // does not open gives no frames, and the caller's size checks fail.
    std::ifstream in(path);
    std::string line;
    std::vector<std::vector<BoneLine>> frames;
    enum { None, Nodes, Skeleton } section = None;
    while (std::getline(in, line)) {
        if (line == "nodes") section = Nodes;
        else if (line == "skeleton") section = Skeleton;
        else if (line == "end") section = None;
        else if (section == Nodes) {
            // For a line such as 1 "arm" 0 the last number is the parent. The index is dropped, so
            // parents[i] belongs to bone i just when the nodes are listed in index order.
            std::istringstream s(line);
            int index = 0, parent = 0;
            std::string name;
            s >> index >> name >> parent;
            parents.push_back(parent);
        } else if (section == Skeleton && line.rfind("time ", 0) == 0) {
            // Checked before the new frame is added: with 7 frames read, the line must say 7, so a
            // gap or a repeat fails.
            EXPECT_EQ(std::stoi(line.substr(5)), static_cast<int>(frames.size()));
            frames.emplace_back();
        } else if (section == Skeleton) {
            std::istringstream s(line);
            BoneLine b;
            s >> b.bone >> b.p[0] >> b.p[1] >> b.p[2] >> b.r[0] >> b.r[1] >> b.r[2];
            // Needs a "time" line first, since back() has no frame to return before it.
            frames.back().push_back(b);
        }
    }
    return frames;
}

class AnimationSmd : public testing::TestWithParam<EndianMode> {};

TEST_P(AnimationSmd, HasAFrameForEveryAnimationFrameAsPoseGivesIt) {
    test::TempDir dir;
    std::ostringstream out, err;
    ASSERT_EQ(runCli({"demo", dir.path().string()}, out, err), 0) << err.str();
    const EndianMode mode = GetParam();
    // The demo puts the big-endian set under console/ and the little-endian one at the top, so
    // each run reads a file in its own byte order.
    const std::string ema = mode == EndianMode::Big ? dir.file("console/dancer.obj.ema") : dir.file("dancer.obj.ema");
    AnimationSet set;
    ASSERT_TRUE(readAnimationSet(mode, ema, 0, set));
    ASSERT_FALSE(set.animations.empty());

    for (const Animation& animation : set.animations) {
        const std::string path = dir.file(animation.name.str() + ".smd");
        {
            OutputFile file;
            ASSERT_TRUE(file.create(path));
            ASSERT_TRUE(writeAnimationSmd(set, animation, file));
            // Closed before readFrames() opens the same path, so that the text is complete by
            // then.
            ASSERT_TRUE(file.close());
        }
        std::vector<int> parents;
        const auto frames = readFrames(path, parents);
        ASSERT_EQ(parents.size(), set.skeleton.boneCount());
        ASSERT_EQ(frames.size(), animation.duration) << animation.name.str();
        Pose pose;
        for (size_t f = 0; f < frames.size(); ++f) {
            const std::vector<Matrix4>& world = computePose(set, pose, animation.name.str(), static_cast<float>(f));
            ASSERT_EQ(frames[f].size(), set.skeleton.boneCount());
            for (const BoneLine& b : frames[f]) {
                // The bone's transform relative to its parent, mirrored and
                // turned into angles as the model skeleton's SMD does it.
                const size_t i = static_cast<size_t>(b.bone);
                Matrix4 local = world[i], parentInverse;
                if (parents[i] != -1) {
                    ASSERT_TRUE(invert(world[static_cast<size_t>(parents[i])], parentInverse));
                    // World is local times the parent's world here, so the parent's inverse goes
                    // on the right. A bone without a parent keeps its world matrix, which is
                    // already the local one.
                    local = world[i] * parentInverse;
                }
                const auto& m = local.m;
                // x changes sign, y and z trade places: a translation of (1, 2, 3) is expected as
                // (-1, 3, 2).
                const float p[3] = {-m[3][0], m[3][2], m[3][1]};
                // Rounding can push m[0][1] just past 1, for which asin gives NaN; the clamp keeps
                // it in range.
                const float r[3] = {std::atan2(-m[2][1], m[1][1]), std::asin(std::clamp(m[0][1], -1.0f, 1.0f)),
                                    -std::atan2(-m[0][2], m[0][0])};
                for (int k = 0; k < 3; ++k) {
                    EXPECT_NEAR(b.p[k], p[k], 2e-5) << animation.name.str() << " frame " << f << " bone " << i;
                    EXPECT_NEAR(b.r[k], r[k], 2e-5) << animation.name.str() << " frame " << f << " bone " << i;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, AnimationSmd, testing::Values(EndianMode::Little, EndianMode::Big),
                         [](const testing::TestParamInfo<EndianMode>& info) {
                             return info.param == EndianMode::Big ? "Big" : "Little";
                         });

}  // namespace
}  // namespace tavox
