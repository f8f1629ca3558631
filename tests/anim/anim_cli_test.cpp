/*
 * Runs the command line in-process on an animation block written to a temporary directory, and
 * checks the exit status and printed text of `anims` and `pose`. One synthetic block serves all
 * the tests: it has ten bones and three short animations whose results can be worked out by hand.
 * The printed poses are parsed back into matrices, so most checks compare numbers rather than
 * text. The parameterised tests run once per byte order, with --big added for big-endian files.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "anim_fixtures.h"
#include "cli/cli.h"
#include "support/writer_helpers.h"

namespace tavox {
namespace {

using namespace test;
using writers::translation16;

class CliModes : public BothModes {};

struct CliRun {
    int status;
    std::string out, err;
};

CliRun tavox(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int status = runCli(args, out, err);
    return {status, out.str(), err.str()};
}

// Bones: an IK chain (R, U, L, goal F, pole P under "base"), a sliding bone,
// and a bone A blended between B1 and B2.
Bytes showcase(EndianMode mode) {
    // A bone's index is its place in this list: base 0, R 1, U 2, L 3, F 4, P 5, slider 6, A 7, B1
    // 8, B2 9. Parents, constraints, curves and the tests' subscripts all use these numbers, so a
    // new bone belongs at the end.
    SkeletonDesc s;
    s.bones = {makeBone("base", kNoBone),
               makeBone("R", 0),
               makeBone("U", 1, writers::kIdentity16, 1),
               makeBone("L", 2, translation16(1, 0, 0), 1),
               makeBone("F", 0, translation16(1.5f, 0, 0)),
               makeBone("P", 0, translation16(0.5f, 1, 0)),
               makeBone("slider", kNoBone),
               makeBone("A", 0, translation16(2, 0, 0)),
               makeBone("B1", kNoBone, translation16(0, 4, 0)),
               makeBone("B2", kNoBone, translation16(0, 8, 0))};
    // Bones 1 to 5 form the IK chain with its goal and pole; 7, 8 and 9 are the blended bone and
    // its two sources, with 0.5 as the halfway weight.
    s.ikEntries = {writers::twoBoneIk(mode, 0, 1, 2, 3, 4, 5),
                   writers::blendConstraint(mode, 2, 7, 8, 9, 0, 0.5f, 0)};
    AnimationDesc slide{"slide", 100, {}, {}}, ease{"ease", 100, {}, {}}, blend{"blend", 10, {}, {}};
    // Both curves move the slider along x from 0 to 10 over ten frames. They differ in their
    // tangents and in the width of the stored times and indices, so both layouts are read.
    writers::addCurve(slide, 6, 0, 0, {{0, 0}, {10, 10}});
    writers::addCurve(ease, 6, 0, 0, {{0, 0, 10.0f}, {10, 10, 10.0f}}, {.wideTimes = true, .wideIndices = true});
    writers::addCurve(blend, 8, 1, 2, {{0, 90}, {10, 90}});
    // 450 degrees is the same rotation as 90, but its quaternion has the opposite sign: the half
    // angles are 225 and 45 degrees, with cosines of about -0.707 and 0.707. That gives the blend
    // its q and -q.
    writers::addCurve(blend, 9, 1, 2, {{0, 450}, {10, 450}});
    return writers::writeEma(mode, EmaDesc{s, {slide, ease, blend}});
}

std::vector<std::string> withMode(EndianMode mode, std::vector<std::string> args) {
    // The mode option goes in front of the command name.
    if (mode == EndianMode::Big) args.insert(args.begin(), "--big");
    return args;
}

// Parses `pose` output: one line per bone, "index<TAB>name<TAB>16 values".
std::vector<std::pair<std::string, Matrix4>> parsePose(const std::string& text) {
    std::vector<std::pair<std::string, Matrix4>> bones;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
        // The printed index has to match the number of bones parsed so far, so callers can use a
        // bone's index as its position in the result.
        EXPECT_EQ(std::stoul(line.substr(0, tab1)), bones.size());
        std::istringstream values(line.substr(tab2 + 1));
        Matrix4 m;
        // The values come row by row, so value 12 lands in m[3][0], the x of the translation.
        for (int k = 0; k < 16; ++k) values >> m.m[k / 4][k % 4];
        EXPECT_TRUE(values.eof() || values.good());
        bones.emplace_back(line.substr(tab1 + 1, tab2 - tab1 - 1), m);
    }
    return bones;
}

TEST_P(CliModes, AnimsListsTheAnimations) {
    const EndianMode mode = GetParam();
    TempDir dir;
    const std::string path = dir.write("hero.obj.ema", showcase(mode));
    const CliRun r = tavox(withMode(mode, {"anims", path, "--block", "1"}));
    EXPECT_EQ(r.status, 0) << r.err;
    // The first line gives the bone count; each later line gives a name, a duration and a number
    // of tracks.
    EXPECT_EQ(r.out, "bones\t10\nslide\t100\t1\nease\t100\t1\nblend\t10\t2\n");
}

TEST_P(CliModes, PoseGivesTheValuesOfTheFormulas) {
    const EndianMode mode = GetParam();
    TempDir dir;
    const std::string path = dir.write("hero.obj.ema", showcase(mode));
    auto pose = [&](const std::string& anim, const std::string& time) {
        const CliRun r = tavox(withMode(mode, {"pose", path, "--block", "1", "--anim", anim, "--time", time}));
        EXPECT_EQ(r.status, 0) << r.err;
        return parsePose(r.out);
    };

    // Hermite: keys (0, 0) and (10, 10), t = 2.5 gives 1.5625; tangents 10 give 2.5.
    auto slide = pose("slide", "2.5");
    ASSERT_EQ(slide.size(), 10u);
    EXPECT_EQ(slide[6].first, "slider");
    // A quarter of the way with flat tangents: 3 * 0.0625 - 2 * 0.015625 = 0.15625, times 10.
    EXPECT_FLOAT_EQ(slide[6].second.m[3][0], 1.5625f);
    EXPECT_FLOAT_EQ(pose("slide", "5")[6].second.m[3][0], 5);
    // Tangents apply to the whole span between two keys, so a tangent of 10 over a rise of 10 is a
    // straight line: 0.25 * 10 = 2.5.
    EXPECT_FLOAT_EQ(pose("ease", "2.5")[6].second.m[3][0], 2.5f);

    // Two-bone IK: goal (1.5, 0, 0), pole (0.5, 1, 0), l1 = l2 = 1.
    const float h = std::sqrt(0.4375f);
    expectNear(slide[2].second.origin(), {0, 0, 0});
    // The two unit bones and the base of 1.5 form an isosceles triangle, so the joint sits at x =
    // 0.75 and height sqrt(1 - 0.5625) = h, on the pole's side. The next check follows L's x axis
    // from there down to the goal: (1.5 - 0.75, 0 - h, 0).
    expectNear(slide[3].second.origin(), {0.75f, h, 0}, 1e-5f);
    expectNear(slide[3].second.row(0), {0.75f, -h, 0}, 1e-5f);
    expectNear(slide[4].second.origin(), {1.5f, 0, 0}, 1e-5f);

    // Blend halfway between q and -q: the identity rotation.
    auto blend = pose("blend", "3");
    // Halfway between q and -q the components cancel to zero, leaving no rotation to normalise. A
    // keeps its own translation.
    expectNear(blend[7].second, Matrix4::translation({2, 0, 0}), 1e-5f);
    expectNear(blend[8].second.row(0), {0, 1, 0}, 1e-5f);

    // "Ref. pose" and unknown names give the bind pose.
    for (const char* name : {"Ref. pose", "nothing"}) {
        auto bind = pose(name, "4");
        // The tolerance is zero because these matrices hold whole numbers, which six printed
        // decimals carry without rounding.
        expectNear(bind[6].second, Matrix4::identity(), 0);
        expectNear(bind[9].second, Matrix4::translation({0, 8, 0}), 0);
    }
}

TEST(AnimCli, PoseWithoutOptionsAndWrongUse) {
    TempDir dir;
    const std::string path = dir.write("hero.obj.ema", showcase(EndianMode::Little));
    CliRun r = tavox({"pose", path, "--block", "1"});
    EXPECT_EQ(r.status, 0);
    const auto bind = parsePose(r.out);
    ASSERT_EQ(bind.size(), 10u);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "0\tbase\t1.000000 0.000000 0.000000 0.000000 0.000000 1.000000 0.000000 0.000000 "
              "0.000000 0.000000 1.000000 0.000000 0.000000 0.000000 0.000000 1.000000");

    r = tavox({"pose", path, "--block", "1", "--time", "soon"});
    // Status 2 reports an argument that cannot be parsed; status 1 below reports a block that is
    // not an animation.
    EXPECT_EQ(r.status, 2);
    r = tavox({"anims", path, "--block", "0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not an animation block"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Modes, CliModes, ::testing::ValuesIn(test::kBothModes),
                         [](const auto& info) { return test::modeName(info.param); });

}  // namespace
}  // namespace tavox
