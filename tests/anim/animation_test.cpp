/*
 * Builds EMA blocks with the writers, reads them back from memory and checks the resulting
 * AnimationSet: key unpacking, index list positions, duplicate tracks and names, blocks of another
 * kind, and data shared between animations. Most tests describe an animation, write it and look
 * its tracks up again. Others then patch the written bytes to get layouts the writer does not
 * produce, and so depend on fixed header positions. The parameterised tests run in both byte
 * orders.
 */
#include <gtest/gtest.h>

#include "anim_fixtures.h"
#include "support/writer_helpers.h"

namespace tavox {
namespace {

using namespace test;
using writers::KeyDesc;
using writers::TrackDesc;

class AnimationModes : public BothModes {};

SkeletonDesc twoBones() {
    SkeletonDesc s;
    s.bones = {makeBone("root", kNoBone), makeBone("arm", 0, writers::translation16(1, 0, 0))};
    return s;
}

// Widths, the absolute flag and the index list offset keep their defaults; tests that need others
// set them on the result.
TrackDesc track(uint16_t bone, uint8_t component, uint8_t axis, std::vector<KeyDesc> keys) {
    TrackDesc t;
    t.bone = bone;
    t.component = component;
    t.axis = axis;
    t.keys = std::move(keys);
    return t;
}

TEST_P(AnimationModes, IndexEntriesUnpackIntoValueAndTangent) {
    const EndianMode mode = GetParam();
    AnimationDesc a{"walk", 30, std::vector<float>(20, 0.0f), {}};
    // A key is written as its time, its value index and a two-bit tangent code. The code sits in
    // the top two bits of the entry and is the distance from the value to its tangent, with 0 for
    // no tangent. Index 5 with code 1 becomes 0x4005 and the tangent is at 6; with code 3 it
    // becomes 0xC005 and the tangent is at 8.
    TrackDesc narrow = track(0, 0, 0, {{0, 5, 1}, {10, 5, 3}, {20, 5, 0}});
    TrackDesc wide = track(0, 0, 1, {{0, 16, 2}, {300, 0x3FFFFFFF, 3}});
    // A narrow entry has 14 bits left for the index, at most 0x3FFF. The 30-bit index of the
    // second key needs the wide form.
    wide.wideTimes = wide.wideIndices = true;
    a.tracks = {narrow, wide};
    EmaDesc ema{twoBones(), {a}};
    const AnimationSet set = readSet(mode, writers::writeEma(mode, ema));
    ASSERT_EQ(set.animations.size(), 1u);
    const Animation& anim = set.animations[0];
    EXPECT_EQ(anim.name, "walk");
    EXPECT_EQ(anim.duration, 30);
    EXPECT_EQ(anim.values.size(), 20u);

    const Track* x = anim.findTrack(0, kTranslation, 0);
    ASSERT_TRUE(x);
    ASSERT_EQ(x->keys.size(), 3u);
    // 0x4005, 0xC005 and 0x0005.
    EXPECT_EQ(x->keys[0].valueIndex, 5u);
    EXPECT_EQ(x->keys[0].tangentIndex, 6);
    EXPECT_EQ(x->keys[1].tangentIndex, 8);
    EXPECT_EQ(x->keys[2].tangentIndex, -1);
    EXPECT_EQ(x->keys[2].time, 20);

    const Track* y = anim.findTrack(0, kTranslation, 1);
    ASSERT_TRUE(y);
    // 0x80000010.
    EXPECT_EQ(y->keys[0].valueIndex, 16u);
    EXPECT_EQ(y->keys[0].tangentIndex, 18);
    EXPECT_EQ(y->keys[1].time, 300);
    // The index comes back as stored although the animation holds only 20 values: reading a track
    // does not check its indices against the value list. The tangent index, 0x3FFFFFFF + 3, goes
    // past 30 bits and must not wrap.
    EXPECT_EQ(y->keys[1].valueIndex, 0x3FFFFFFFu);
    EXPECT_EQ(y->keys[1].tangentIndex, 0x40000002);
}

TEST_P(AnimationModes, IndexListPosition) {
    const EndianMode mode = GetParam();
    // Each key's value index equals its own number, so an index list read from the wrong position
    // shows up as a mismatch.
    std::vector<KeyDesc> ten, twelve, sixteen;
    for (uint16_t k = 0; k < 16; ++k) {
        if (k < 10) ten.push_back({k, k, 0});
        if (k < 12) twelve.push_back({k, k, 0});
        sixteen.push_back({k, k, 0});
    }
    AnimationDesc a{"a", 20, std::vector<float>(16, 1.0f), {}};
    a.tracks = {track(0, 0, 0, ten), track(0, 0, 1, twelve), track(0, 0, 2, sixteen)};
    // Lists of ten and of twelve times cannot both end exactly at 20, so the reader has to use the
    // stored offset and not assume that the entries directly follow the times.
    a.tracks[0].indexListOffset = 20;
    a.tracks[1].indexListOffset = 20;
    a.tracks[2].indexListOffset = 12;  // inside the times: the entries follow the times
    const AnimationSet set = readSet(mode, writers::writeEma(mode, EmaDesc{twoBones(), {a}}));
    const Animation& anim = set.animations[0];
    for (int axis = 0; axis < 3; ++axis) {
        const Track* t = anim.findTrack(0, kTranslation, axis);
        ASSERT_TRUE(t);
        for (size_t k = 0; k < t->keys.size(); ++k) EXPECT_EQ(t->keys[k].valueIndex, k) << axis;
    }
}

TEST_P(AnimationModes, TracksAreKeyedByBoneComponentAndAxis) {
    const EndianMode mode = GetParam();
    AnimationDesc a{"a", 20, {1, 2, 3}, {}};
    // Two of these four tracks share bone 1, component 1 and axis 2. They differ in key count and
    // in the absolute flag, so the checks below can tell which one was kept.
    TrackDesc odd = track(1, 5, 0, {{0, 0, 0}, {10, 1, 0}});
    TrackDesc first = track(1, 1, 2, {{0, 0, 0}, {10, 1, 0}});
    TrackDesc later = track(1, 1, 2, {{0, 2, 0}, {5, 1, 0}, {10, 0, 0}});
    later.absolute = true;
    TrackDesc w = track(0, 2, 3, {{0, 0, 0}, {10, 1, 0}});
    a.tracks = {odd, first, later, w};
    const AnimationSet set = readSet(mode, writers::writeEma(mode, EmaDesc{twoBones(), {a}}));
    const Animation& anim = set.animations[0];
    // The duplicates count as one, next to the track of the unknown component and the scale track
    // on axis 3. That last one is stored, yet it does not make its bone count as scaled.
    ASSERT_EQ(anim.tracks.size(), 3u);
    EXPECT_TRUE(anim.findTrack(1, kOtherComponent, 0));  // component 5 is kept as -1
    const Track* rot = anim.findTrack(1, kRotation, 2);
    ASSERT_TRUE(rot);
    EXPECT_EQ(rot->keys.size(), 3u);  // the later track replaced the first
    EXPECT_TRUE(rot->absolute);
    ASSERT_TRUE(anim.findBoneTracks(0));
    EXPECT_FALSE(anim.findBoneTracks(0)->hasComponent(kScale));  // w is never evaluated
    const BoneTracks* bone1 = anim.findBoneTracks(1);
    ASSERT_TRUE(bone1);
    EXPECT_TRUE(bone1->hasComponent(kRotation));
    // The track stored as component -1 must not be mistaken for a translation.
    EXPECT_FALSE(bone1->hasComponent(kTranslation));
}

TEST_P(AnimationModes, NamesInFileOrderAndTheFirstOfANameWins) {
    const EndianMode mode = GetParam();
    // The explicit length keeps the zero byte and the "c" after it in the string; a plain literal
    // would stop at the zero. The reader ends the name there and gives "ab".
    EmaDesc ema{twoBones(), {{"jump", 5, {}, {}}, {"idle", 6, {}, {}}, {"jump", 7, {}, {}},
                             {std::string("ab\0c", 4), 8, {}, {}}}};
    const AnimationSet set = readSet(mode, writers::writeEma(mode, ema));
    EXPECT_EQ(set.names, (std::vector<std::string>{"jump", "idle", "jump", "ab"}));
    EXPECT_EQ(set.findAnimation("jump"), 0);
    EXPECT_EQ(set.findAnimation("idle"), 1);
    EXPECT_EQ(set.findAnimation("ab"), 3);
    EXPECT_EQ(set.findAnimation("Ref. pose"), -1);
    // The second "jump" cannot be found by name, but it keeps its place in the list and its own
    // duration.
    EXPECT_EQ(set.animations[2].duration, 7);
}

TEST_P(AnimationModes, NoAnimationsStillLoadsTheSkeleton) {
    const EndianMode mode = GetParam();
    const AnimationSet set = readSet(mode, writers::writeEma(mode, EmaDesc{twoBones(), {}}));
    EXPECT_EQ(set.skeleton.boneCount(), 2u);
    EXPECT_TRUE(set.names.empty());
}

TEST(Animation, RefusesOtherBlocksAndLeavesTheSetEmpty) {
    AnimationSet set;
    // A name left from earlier use shows whether a failed read clears the set: it must be gone
    // even when the file cannot be opened.
    set.names = {"stale"};
    EXPECT_FALSE(readAnimationSet(EndianMode::Little, "/nonexistent/x.ema", 0, set));
    EXPECT_TRUE(set.names.empty());
    // This block is well formed but holds a model, so the refusal comes from its kind and not from
    // damage.
    Bytes emo = writers::writeEmo(EndianMode::Little, {});
    InputStream in;
    in.openMemory(emo.data(), emo.size());
    EXPECT_FALSE(readAnimationSet(EndianMode::Little, in, 0, set));
}

// A block whose counts are all at their largest and whose offsets all point
// at the same data: every animation is read in full, and the data they share
// is read once and held once.
TEST_P(AnimationModes, AnimationsSharingOneAnimationAreWholeAndShareIt) {
    const EndianMode mode = GetParam();
    std::vector<KeyDesc> keys;
    for (uint16_t k = 0; k < 1000; ++k) keys.push_back({k, 0, 0});
    AnimationDesc a{"big", 100, std::vector<float>(1000, 1.0f), {track(0, 0, 0, keys)}};
    EmaDesc ema{twoBones(), {a}};
    Bytes bytes = writers::writeEma(mode, ema);
    writers::ByteWriter w(mode);
    w.bytes(bytes);
    // 65535 animations, every offset pointing at the one animation.
    const uint32_t first = mode == EndianMode::Little ? bytes[32] | bytes[33] << 8
                                                      : bytes[35] | bytes[34] << 8;
    w.patchU16(16, 0xFFFF);
    // The new table goes behind everything written so far, so its position is taken before the
    // first entry is added. The header field for it has 16 bits; the block before the table must
    // therefore stay under 64 KiB.
    const size_t table = w.size();
    w.patchU16(6, static_cast<uint16_t>(table));
    for (int i = 0; i < 0xFFFF; ++i) w.u32(first);
    const Bytes hostile = w.take();

    const AnimationSet set = readSet(mode, hostile);
    ASSERT_EQ(set.animations.size(), 0xFFFFu);
    const Animation& one = set.animations[0];
    EXPECT_EQ(one.name, "big");
    EXPECT_EQ(one.values.size(), 1000u);
    EXPECT_EQ(one.tracks.at(0).keys.size(), 1000u);
    for (const Animation& anim : set.animations) {
        ASSERT_EQ(anim.name, "big");
        ASSERT_EQ(anim.duration, 100);
        // Equal contents would not be enough here. Separate copies of the values alone would take
        // 65535 * 1000 * 4 bytes, about 262 MB.
        ASSERT_TRUE(anim.values.sharesWith(one.values));
        ASSERT_TRUE(anim.tracks.sharesWith(one.tracks));
    }
    EXPECT_EQ(set.names.size(), 0xFFFFu);
    EXPECT_EQ(set.findAnimation("big"), 0);
}

// Animations that all point at one animation with a long name and a long
// track table: each has the whole name and every track, and the track table
// is read once.
TEST_P(AnimationModes, SharedNamesAndTrackTablesAreWhole) {
    const EndianMode mode = GetParam();
    std::vector<TrackDesc> tracks;
    // Each track has a bone of its own, so the 400 tracks must also give 400 per-bone entries. The
    // block is written without a skeleton, and the tracks are kept all the same.
    for (uint16_t bone = 0; bone < 400; ++bone) tracks.push_back(track(bone, 0, 0, {{0, 0, 0}, {5, 0, 0}}));
    AnimationDesc a{std::string(200, 'n'), 10, {1.0f}, tracks};
    Bytes bytes = writers::writeEma(mode, EmaDesc{std::nullopt, {a}});
    writers::ByteWriter w(mode);
    w.bytes(bytes);
    const uint32_t first = mode == EndianMode::Little ? bytes[32] | bytes[33] << 8 : bytes[35] | bytes[34] << 8;
    w.patchU16(16, 3000);
    w.patchU16(6, static_cast<uint16_t>(w.size()));
    for (int i = 0; i < 3000; ++i) w.u32(first);
    const Bytes hostile = w.take();

    const AnimationSet set = readSet(mode, hostile);
    ASSERT_EQ(set.animations.size(), 3000u);
    for (const Animation& anim : set.animations) {
        ASSERT_EQ(anim.name, std::string(200, 'n'));
        ASSERT_EQ(anim.tracks.size(), 400u);
        ASSERT_EQ(anim.boneTracks.size(), 400u);
        ASSERT_TRUE(anim.tracks.sharesWith(set.animations[0].tracks));
    }
}

TEST_P(AnimationModes, TracksWhoseKeysLeaveTheFileAreDropped) {
    const EndianMode mode = GetParam();
    AnimationDesc a{"cut", 10, {1, 2}, {track(0, 0, 0, {{0, 0, 0}, {10, 1, 0}})}};
    Bytes bytes = writers::writeEma(mode, EmaDesc{std::nullopt, {a}});
    // Find the track (its bone 0, component 0, flags 0, key count 2) and claim 60000 keys.
    for (size_t i = 0; i + 6 <= bytes.size(); ++i) {
        const bool little = mode == EndianMode::Little;
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 0 && bytes[i + 3] == 0 &&
            bytes[i + 4] == (little ? 2 : 0) && bytes[i + 5] == (little ? 0 : 2)) {
            // With both bytes alike the count is 0xEAEA, or 60138, in either byte order, far more
            // keys than the small block can hold. The search stops at the first match, so the same
            // six bytes must not occur before the track.
            bytes[i + 4] = bytes[i + 5] = 0xEA;
            break;
        }
    }
    const AnimationSet set = readSet(mode, bytes);
    ASSERT_EQ(set.animations.size(), 1u);
    // Only the damaged track is lost; the animation and its values remain.
    EXPECT_TRUE(set.animations[0].tracks.empty());
    EXPECT_EQ(set.animations[0].values.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Modes, AnimationModes, ::testing::ValuesIn(test::kBothModes),
                         [](const auto& info) { return test::modeName(info.param); });

}  // namespace
}  // namespace tavox
