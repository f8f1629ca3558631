// Valid files whose structures share their data as much as the formats
// allow (animations sharing value tables, tracks and whole animations, moves
// sharing one name, tables stored before the headers that point at them, a
// name-offset list cut by the end of the file, long names) list, pose and
// print exactly what the same content gives written without sharing, in
// both byte orders.

#include <gtest/gtest.h>

#include <sstream>

#include "anim/animation.h"
#include "cli/cli.h"
#include "support/test_support.h"
#include "support/writer_helpers.h"
#include "writers/anim_writers.h"
#include "writers/bcm_writer.h"

namespace tavox {
namespace {

using writers::AnimationDesc;
using writers::BcmDesc;
using writers::BcmMoveDesc;
using writers::ByteWriter;
using writers::Bytes;
using writers::KeyDesc;
using writers::SkeletonDesc;
using writers::TrackDesc;

std::string tavox(EndianMode mode, std::vector<std::string> args) {
    if (mode == EndianMode::Big) args.insert(args.begin(), "--big");
    std::ostringstream out, err;
    const int status = runCli(args, out, err);
    EXPECT_EQ(status, 0) << err.str();
    return out.str();
}

uint32_t u32At(EndianMode mode, const Bytes& b, size_t at) {
    return mode == EndianMode::Little
               ? b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24
               : b[at + 3] | b[at + 2] << 8 | b[at + 1] << 16 | uint32_t{b[at]} << 24;
}

// --- Animations ---------------------------------------------------------------

const std::string kLongName(3000, 'L');
constexpr int kAnimations = 12;
// Long enough that the animations sharing them do not all get their keys
// prepared for sampling: the later ones look them up as they are sampled.
constexpr uint16_t kKeys = 10000;

SkeletonDesc skeleton() {
    SkeletonDesc s;
    writers::SkeletonBone root, arm, hand;
    root.name = "root";
    arm.name = kLongName;
    arm.parent = 0;
    arm.bindMatrix = writers::translation16(0, 1, 0);
    hand.name = kLongName;  // the same name: the shared file points both at one string
    hand.parent = 1;
    hand.bindMatrix = writers::translation16(0, 0, 1);
    s.bones = {root, arm, hand};
    return s;
}

std::vector<float> values() {
    std::vector<float> v;
    for (int i = 0; i < 500; ++i) v.push_back(static_cast<float>(i % 37) * 0.25f - 3);
    return v;
}

KeyDesc key(uint16_t k) { return {static_cast<uint16_t>(k * 2), static_cast<uint32_t>((k * 7u) % 490), static_cast<uint8_t>(k % 4)}; }

std::string animationName(int i) { return i == 11 ? std::string(255, 'n') : "anim" + std::to_string(i); }
// Animation 5 is listed twice: the table's last entry points at it again.
int animationOf(int entry) { return entry == kAnimations ? 5 : entry; }

// The reference: every animation with its own copy of the values and tracks.
Bytes unsharedAnimations(EndianMode mode) {
    std::vector<AnimationDesc> list;
    for (int entry = 0; entry <= kAnimations; ++entry) {
        const int i = animationOf(entry);
        AnimationDesc a{animationName(i), static_cast<uint16_t>(300 + i), values(), {}};
        for (uint8_t axis = 0; axis < 3; ++axis) {
            TrackDesc t;
            t.bone = axis == 2 ? 2 : 1;
            t.component = axis == 1 ? 1 : 0;
            t.axis = axis;
            t.wideTimes = t.wideIndices = true;
            for (uint16_t k = 0; k < kKeys; ++k) t.keys.push_back(key(static_cast<uint16_t>(k + axis)));
            a.tracks.push_back(t);
        }
        list.push_back(a);
    }
    return writers::writeEma(mode, writers::EmaDesc{skeleton(), list});
}

// The same content with one value table, one track per axis, one name for
// two bones and one animation listed twice; the tables lie before the
// animations that point at them, so their offsets wrap around 2^32.
Bytes sharedAnimations(EndianMode mode) {
    ByteWriter w(mode);
    w.magic("#EMA");
    w.u16(0);
    w.u16(32);  // the animation offsets (a 16-bit offset: they come first)
    w.u32(0);
    w.u32(96);  // the skeleton
    w.u16(kAnimations + 1);
    w.padTo(96);
    Bytes section = writers::writeSkeletonSection(mode, skeleton());
    const uint32_t names = u32At(mode, section, 12);
    ByteWriter patch(mode);
    patch.bytes(section);
    patch.patchU32(names + 8, u32At(mode, section, names + 4));  // bone 2 named by bone 1's string
    w.bytes(patch.take());
    w.padTo((w.size() + 3) & ~size_t{3});

    const size_t valuesAt = w.size();
    for (float v : values()) w.f32(v);
    size_t tracksAt[3];
    for (uint8_t axis = 0; axis < 3; ++axis) {
        tracksAt[axis] = w.size();
        w.u16(axis == 2 ? 2 : 1);
        w.u8(axis == 1 ? 1 : 0);
        w.u8(static_cast<uint8_t>(axis | 0x60));  // wide times and indices
        w.u16(kKeys);
        w.u16(static_cast<uint16_t>(8 + 2 * kKeys));
        for (uint16_t k = 0; k < kKeys; ++k) w.u16(key(static_cast<uint16_t>(k + axis)).time);
        for (uint16_t k = 0; k < kKeys; ++k) {
            const KeyDesc d = key(static_cast<uint16_t>(k + axis));
            w.u32(d.valueIndex | uint32_t{d.tangentStep} << 30);
        }
    }
    std::vector<uint32_t> animationsAt;
    for (int i = 0; i < kAnimations; ++i) {
        const size_t a = w.size();
        animationsAt.push_back(static_cast<uint32_t>(a));
        const auto from = [&](size_t target) { return static_cast<uint32_t>(target - a); };  // wraps below a
        w.u16(static_cast<uint16_t>(300 + i));
        w.u16(3);
        w.u32(static_cast<uint32_t>(values().size()));
        w.u32(0);
        w.u32(20 + 12);  // the name record after the track offsets
        w.u32(from(valuesAt));
        for (size_t t : tracksAt) w.u32(from(t));
        w.pad(10);
        const std::string name = animationName(i);
        w.u8(static_cast<uint8_t>(name.size()));
        w.bytes(Bytes(name.begin(), name.end()));
    }
    for (int entry = 0; entry <= kAnimations; ++entry)
        w.patchU32(32 + 4 * static_cast<size_t>(entry), animationsAt[static_cast<size_t>(animationOf(entry))]);
    return w.take();
}

// --- Move tables --------------------------------------------------------------

const std::string kSharedMove(2000, 'S');
constexpr uint16_t kCounts[3] = {4, 30, 6};
constexpr uint16_t kOffsetsKept = 3;  // of table 2's six name offsets, before the file ends

std::vector<writers::BcmInputEntry> inputs(int k) {
    std::vector<writers::BcmInputEntry> list;
    for (int e = 0; e < 1 + k % 5; ++e) list.push_back({0, static_cast<uint16_t>(10 * k + e), static_cast<uint8_t>(2 << (e % 4)), 0, 0, static_cast<uint8_t>(e == 0), 0});
    return list;
}

std::string moveName(int t, int k) {
    if (t == 2) return k < kOffsetsKept ? "super" + std::to_string(k) : "";
    return k % 2 == 0 ? kSharedMove : "move" + std::to_string(k);
}

Bytes unsharedMoves(EndianMode mode) {
    BcmDesc desc;
    for (int t = 0; t < 3; ++t)
        for (int k = 0; k < kCounts[t]; ++k) desc.tables[t].push_back(BcmMoveDesc{moveName(t, k), t == 0 ? inputs(k) : std::vector<writers::BcmInputEntry>{}, {}});
    return writers::writeBcm(mode, desc);
}

Bytes sharedMoves(EndianMode mode) {
    ByteWriter w(mode);
    w.magic("#BCM");
    w.u16(0), w.u16(0), w.u16(0);
    for (uint16_t c : kCounts) w.u16(c);
    w.u32(0), w.u32(0);
    const size_t fields = w.size();
    for (int i = 0; i < 6; ++i) w.u32(0);
    w.patchU32(fields, static_cast<uint32_t>(w.size()));  // table 0's input records
    for (int k = 0; k < kCounts[0]; ++k) {
        const auto list = inputs(k);
        for (const auto& e : list) {
            w.u16(e.field0), w.u16(e.value), w.u8(e.direction), w.u16(e.field5), w.u16(e.field7), w.u8(e.mark), w.u16(e.field10);
        }
        w.pad(12 * (16 - list.size()), 0x5A);
        w.u32(static_cast<uint32_t>(list.size()));
    }
    std::map<std::string, uint32_t> at;
    for (int t = 0; t < 3; ++t)
        for (int k = 0; k < kCounts[t]; ++k) {
            const std::string name = moveName(t, k);
            if (at.count(name)) continue;
            at[name] = static_cast<uint32_t>(w.size());
            w.bytes(Bytes(name.begin(), name.end()));
            w.u8(0);
        }
    for (int t = 0; t < 3; ++t) {
        w.patchU32(fields + 4 + 8 * static_cast<size_t>(t), static_cast<uint32_t>(w.size()));
        const int stored = t == 2 ? kOffsetsKept : kCounts[t];
        for (int k = 0; k < stored; ++k) w.u32(at[moveName(t, k)]);
    }
    return w.take();  // the file ends inside table 2's name offsets
}

// --- The table ----------------------------------------------------------------

struct Case {
    const char* what;
    Bytes (*shared)(EndianMode);
    Bytes (*unshared)(EndianMode);
    std::vector<std::vector<std::string>> commands;  // FILE is inserted after the command name
};

std::vector<std::vector<std::string>> animationCommands() {
    std::vector<std::vector<std::string>> c = {{"anims", "--block", "1"}, {"pose", "--block", "1"}};
    for (int i = 0; i < kAnimations; ++i)
        for (const char* time : {"0", "17.5", "299.25"})
            c.push_back({"pose", "--block", "1", "--anim", animationName(i), "--time", time});
    return c;
}

TEST(Sharing, SharedDataIsReadInFullInBothByteOrders) {
    const Case cases[] = {
        {"animations sharing tables, tracks and names, stored before them", sharedAnimations, unsharedAnimations,
         animationCommands()},
        {"moves sharing one name, a cut name-offset list", sharedMoves, unsharedMoves, {{"bcm", "--block", "1"}}},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        for (EndianMode mode : test::kBothModes) {
            const std::string shared = dir.write("shared.bin", c.shared(mode));
            const std::string unshared = dir.write("unshared.bin", c.unshared(mode));
            for (std::vector<std::string> command : c.commands) {
                std::vector<std::string> onShared = command, onUnshared = command;
                onShared.insert(onShared.begin() + 1, shared);
                onUnshared.insert(onUnshared.begin() + 1, unshared);
                const std::string expected = tavox(mode, onUnshared);
                ASSERT_EQ(tavox(mode, onShared), expected) << c.what << ", " << test::modeName(mode) << ": " << command[0];
            }
        }
    }
}

// What the reference shows is what the content is: every name whole.
TEST(Sharing, TheReferenceShowsEveryNameWhole) {
    test::TempDir dir;
    for (EndianMode mode : test::kBothModes) {
        const std::string ema = dir.write("a.ema", sharedAnimations(mode));
        const std::string anims = tavox(mode, {"anims", ema, "--block", "1"});
        EXPECT_NE(anims.find(std::string(255, 'n') + "\t311\t3\n"), std::string::npos);
        EXPECT_NE(anims.find("anim5\t305\t3\n"), std::string::npos);
        const std::string pose = tavox(mode, {"pose", ema, "--block", "1", "--anim", "anim7", "--time", "3"});
        EXPECT_NE(pose.find("1\t" + kLongName + "\t"), std::string::npos);
        EXPECT_NE(pose.find("2\t" + kLongName + "\t"), std::string::npos);
        // The first animations have their keys prepared for sampling, the
        // last look them up as they are sampled (the poses above agree).
        AnimationSet set;
        ASSERT_TRUE(readAnimationSet(mode, ema, 0, set));
        EXPECT_FALSE(set.animations.front().samples.empty());
        EXPECT_TRUE(set.animations[kAnimations - 1].samples.empty());
        const std::string bcm = tavox(mode, {"bcm", dir.write("m.bcm", sharedMoves(mode)), "--block", "1"});
        EXPECT_NE(bcm.find(kSharedMove + ": ^(20) *V(21) <-(22) \n"), std::string::npos);
        EXPECT_NE(bcm.find("super2: \n: \n: \n: \n\n"), std::string::npos);
    }
}

}  // namespace
}  // namespace tavox
