/*
 * Checks how a skeleton section is read by two readers, one for model blocks and one for animation
 * sets. Sections are written in memory in either byte order, patched afterwards in some tests, and
 * read back; one description must give both readers the same bones, names and model matrix. Other
 * tests cover counts and offsets that reach past the file, and IK entries, which are stepped
 * through by their stored size. The loop test fills its bones directly, since it concerns only the
 * walk up the parents.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "anim_fixtures.h"
#include "support/writer_helpers.h"

namespace tavox {
namespace {

using namespace test;
using writers::translation16;

class SkeletonModes : public BothModes {};

// root -> A (translates by (0, 1, 0)) -> B (translates by (0, 0, 2)).
SkeletonDesc chainSkeleton() {
    SkeletonDesc s;
    s.bones = {makeBone("root", kNoBone), makeBone("A", 0, translation16(0, 1, 0), 1.5f),
               makeBone("B", 1, translation16(0, 0, 2))};
    s.bones[0].child = 1;
    // There is no bone 7, and the next field holds an arbitrary mark: both must come back as
    // stored, neither checked nor repaired.
    s.bones[1].sibling = 7;
    s.bones[2].unknown10 = 0x1234;
    s.modelMatrix = translation16(10, 20, 30);
    return s;
}

TEST_P(SkeletonModes, ModelAndAnimationReadersAgreeOnASection) {
    const EndianMode mode = GetParam();
    const Bytes section = writers::writeSkeletonSection(mode, chainSkeleton());
    // Two parts precede the section here, so offsets inside it only work when they are counted
    // from the section's own start.
    const Bytes emo = writers::writeEmo(mode, {Bytes(40, 1), Bytes(24, 2)}, section);
    EmaDesc ema;
    ema.skeleton = chainSkeleton();
    const Bytes emaBytes = writers::writeEma(mode, ema);

    std::vector<int64_t> parts;
    const ModelSkeleton model = readModel(mode, emo, &parts);
    const AnimationSet set = readSet(mode, emaBytes);
    ASSERT_EQ(model.boneCount, 3u);
    ASSERT_EQ(set.skeleton.boneCount(), 3u);
    EXPECT_EQ(parts.size(), 2u);
    for (uint16_t i = 0; i < 3; ++i) {
        EXPECT_EQ(model.bones.at(i).parent, set.skeleton.bones[i].parent);
        EXPECT_EQ(model.bones.at(i).index, i);
        // Tolerance 0, because the floats are copied from the file and not computed.
        expectNear(model.bones.at(i).bindMatrix, set.skeleton.bones[i].bindMatrix, 0);
        EXPECT_EQ(model.names.at(i), set.skeleton.names[i]);
    }
    EXPECT_EQ(model.names.at(1), "A");
    expectNear(model.modelMatrix, Matrix4::translation({10, 20, 30}), 0);
    expectNear(set.skeleton.modelMatrix, model.modelMatrix, 0);
    // The animation reader keeps the whole record and decomposes the bind matrix.
    const Bone& a = set.skeleton.bones[1];
    EXPECT_EQ(set.skeleton.bones[0].child, 1);
    EXPECT_EQ(a.sibling, 7);
    EXPECT_EQ(set.skeleton.bones[2].unknown10, 0x1234);
    EXPECT_FLOAT_EQ(a.length, 1.5f);
    expectNear(a.bindTranslation, {0, 1, 0});
    expectNear(a.bindScale, {1, 1, 1});

    // B ends at (0, 0, 2) + (0, 1, 0). The model matrix, a shift by (10, 20, 30), does not enter
    // these results.
    const std::map<uint16_t, Matrix4> world = model.bindWorldMatrices();
    expectNear(world.at(1).origin(), {0, 1, 0});
    expectNear(world.at(2).origin(), {0, 1, 2});
}

TEST_P(SkeletonModes, MissingModelMatrixIsTheIdentityAndOffsetZeroMeansNoSkeleton) {
    const EndianMode mode = GetParam();
    SkeletonDesc s = chainSkeleton();
    s.modelMatrix.reset();
    const ModelSkeleton model = readModel(mode, writers::writeEmo(mode, {}, writers::writeSkeletonSection(mode, s)));
    expectNear(model.modelMatrix, Matrix4::identity(), 0);
    EXPECT_EQ(model.boneCount, 3u);

    // No section at all: the header's skeleton offset stays 0.
    const ModelSkeleton bare = readModel(mode, zeroSkeletonOffset(mode, writers::writeEmo(mode, {Bytes(16, 0)})));
    EXPECT_EQ(bare.boneCount, 0u);
    EXPECT_TRUE(bare.bones.empty());

    EmaDesc ema;  // no skeleton
    // The animation must still be read when the skeleton is absent.
    ema.animations.push_back({"idle", 10, {}, {}});
    const AnimationSet set = readSet(mode, writers::writeEma(mode, ema));
    EXPECT_EQ(set.skeleton.boneCount(), 0u);
    EXPECT_TRUE(set.skeleton.ikEntries.empty());
    ASSERT_EQ(set.names, std::vector<std::string>{"idle"});
}

TEST(Skeleton, ReadEmoModelRefusesOtherBlocksAndMissingFiles) {
    ModelSkeleton s;
    // A mark that has to survive both refused reads.
    s.boneCount = 5;
    EXPECT_FALSE(s.readEmoModel(EndianMode::Little, "/nonexistent/file.emo", 0));
    // A well-formed block of another kind, so the refusal has to come from its type and not from
    // damaged bytes.
    const Bytes notEmo = writers::writeEma(EndianMode::Little, {});
    InputStream in;
    in.openMemory(notEmo.data(), notEmo.size());
    EXPECT_FALSE(s.readEmoModel(EndianMode::Little, in, 0));
    EXPECT_EQ(s.boneCount, 5u);  // nothing read
}

TEST_P(SkeletonModes, IkEntriesFollowEachOtherByTheBytesTheyTake) {
    const EndianMode mode = GetParam();
    SkeletonDesc s = chainSkeleton();
    // Each payload counts up from a different start value, so a shifted or exchanged entry shows
    // in the comparison.
    Bytes full(32), short24(24), long36(36);
    for (size_t i = 0; i < 36; ++i) {
        if (i < 32) full[i] = static_cast<uint8_t>(0x80 + i);
        if (i < 24) short24[i] = static_cast<uint8_t>(0x40 + i);
        long36[i] = static_cast<uint8_t>(0x10 + i);
    }
    // Kinds 7 and 9 have no known layout: their payloads stay as stored.
    s.ikEntries = {{7, 36, full}, {7, 28, short24}, {9, 40, long36}, {9, 36, full}};
    EmaDesc ema;
    ema.skeleton = s;
    Bytes bytes = writers::writeEma(mode, ema);
    const AnimationSet set = readSet(mode, bytes);
    const auto& ik = set.skeleton.ikEntries;
    ASSERT_EQ(ik.size(), 4u);
    EXPECT_EQ(ik[0].size, 36);
    EXPECT_EQ(std::memcmp(ik[0].payload, full.data(), 32), 0);
    EXPECT_EQ(std::memcmp(ik[1].payload, short24.data(), 24), 0);
    // The short entry fills 24 of the 32 bytes compared; the rest must be zero and not left over
    // from the entry before.
    for (int i = 24; i < 32; ++i) EXPECT_EQ(ik[1].payload[i], 0);
    // A size of 40 consumes 36 bytes: the next entry starts 36 bytes later.
    EXPECT_EQ(std::memcmp(ik[2].payload, long36.data(), 32), 0);
    // Entry 2's last 4 bytes were read as entry 3's head.
    EXPECT_EQ(ik[3].kind, mode == EndianMode::Little ? 0x3130 : 0x3031);
    EXPECT_EQ(ik[3].size, mode == EndianMode::Little ? 0x3332 : 0x3233);

    // A count with offset 0: no list.
    s.ikEntryOffset = 0;
    ema.skeleton = s;
    EXPECT_TRUE(readSet(mode, writers::writeEma(mode, ema)).skeleton.ikEntries.empty());
}

TEST_P(SkeletonModes, IkPayloadFieldsComeOutTheSameInBothByteOrders) {
    const EndianMode mode = GetParam();
    SkeletonDesc s = chainSkeleton();
    // Each bone number consists of two different bytes, so a missed swap shows: 0x0102 would come
    // out as 0x0201.
    s.ikEntries = {writers::twoBoneIk(mode, 1, 0x0102, 0x0203, 0x0304, 0x0405, 0x0506),
                   writers::blendConstraint(mode, 6, 0x0A0B, 0x0C0D, 0x0E0F, 0.25f, 0.5f, 0.75f)};
    EmaDesc ema;
    ema.skeleton = s;
    const AnimationSet set = readSet(mode, writers::writeEma(mode, ema));
    ASSERT_EQ(set.skeleton.ikEntries.size(), 2u);
    // The accessors are not told the byte order, so the entry must already carry all they need to
    // give the same fields in both modes.
    const TwoBoneIk ik = twoBoneIkOf(set.skeleton.ikEntries[0]);
    EXPECT_EQ(ik.subKind, 2);
    EXPECT_EQ(ik.flags, 1);
    EXPECT_EQ(ik.root, 0x0102);
    EXPECT_EQ(ik.upper, 0x0203);
    EXPECT_EQ(ik.lower, 0x0304);
    EXPECT_EQ(ik.effector, 0x0405);
    EXPECT_EQ(ik.pole, 0x0506);
    const BlendConstraint b = blendConstraintOf(set.skeleton.ikEntries[1]);
    EXPECT_EQ(b.flags, 6);
    EXPECT_EQ(b.bone, 0x0A0B);
    EXPECT_EQ(b.source1, 0x0C0D);
    EXPECT_EQ(b.source2, 0x0E0F);
    EXPECT_FLOAT_EQ(b.translationWeight, 0.25f);
    EXPECT_FLOAT_EQ(b.rotationWeight, 0.5f);
    EXPECT_FLOAT_EQ(b.scaleWeight, 0.75f);
}

TEST(Skeleton, BindWorldMatricesEndWalksAtLoopsAndSelfParents) {
    ModelSkeleton s;
    // 0 -> 1 -> 2 -> 0 loop; 3 is its own parent; 4 hangs under the loop.
    const uint16_t parents[] = {2, 0, 1, 3, 1};
    for (uint16_t i = 0; i < 5; ++i) s.bones[i] = ModelBone{parents[i], i, Matrix4::translation({1, 0, 0})};
    s.boneCount = 5;
    const auto world = s.bindWorldMatrices();
    ASSERT_EQ(world.size(), 5u);
    for (const auto& [i, m] : world) EXPECT_TRUE(m.isFinite()) << i;
    // Treating bone 3 as its own parent would apply its shift again and give an x of at least 2.
    expectNear(world.at(3).origin(), {1, 0, 0});  // a self-parent is a root
}

TEST_P(SkeletonModes, CountsBeyondTheFileAreCutToWhatExists) {
    const EndianMode mode = GetParam();
    SkeletonDesc s = chainSkeleton();
    // 65535 records of 80 bytes would take 5,242,800 bytes, so a reader that believed the count
    // would run far past this small file.
    s.storedBoneCount = 0xFFFF;
    Bytes section = writers::writeSkeletonSection(mode, s);
    // Bone 1's name offset points far past the end of the file.
    writers::ByteWriter patch(mode);
    patch.bytes(section);
    // Bytes 12 to 15 hold the name table's offset within the section. They are put together by
    // hand in the order of the mode under test, whatever the host's order is.
    const uint32_t nameTable = mode == EndianMode::Little
                                   ? section[12] | section[13] << 8 | section[14] << 16 | section[15] << 24
                                   : section[15] | section[14] << 8 | section[13] << 16 | section[12] << 24;
    // Name entries take 4 bytes each, so nameTable + 4 belongs to bone 1. The patch is written in
    // the mode its writer was created with.
    patch.patchU32(nameTable + 4, 0x7FFFFFF0);
    section = patch.take();
    const Bytes emo = writers::writeEmo(mode, {}, section);
    const ModelSkeleton model = readModel(mode, emo);
    // The bone table holds 3 records, then the name table and names: a few
    // more 80-byte "records" fit before the end of the file, no more.
    EXPECT_GE(model.boneCount, 3u);
    EXPECT_LE(model.boneCount * 80u, emo.size());
    EXPECT_EQ(model.names.at(0), "root");
    // A bad offset costs only that bone its name; the bone itself stays.
    EXPECT_EQ(model.names.at(1), "");

    EmaDesc ema;
    ema.skeleton = s;
    const Bytes emaBytes = writers::writeEma(mode, ema);
    const AnimationSet set = readSet(mode, emaBytes);
    EXPECT_LE(set.skeleton.boneCount() * 80u, emaBytes.size());
    // Names are found by bone number, so both lists have to be cut to the same length.
    EXPECT_EQ(set.skeleton.names.size(), set.skeleton.bones.size());
}

// A name is bounded by the file already: a long one is read whole, by both
// readers, and so is one that many bones share.
TEST_P(SkeletonModes, LongAndSharedNamesAreWhole) {
    const EndianMode mode = GetParam();
    SkeletonDesc s;
    s.bones = {makeBone(std::string(5000, 'n'), kNoBone), makeBone("arm", 0)};
    const Bytes section = writers::writeSkeletonSection(mode, s);
    const Bytes emo = writers::writeEmo(mode, {}, section);
    EXPECT_EQ(readModel(mode, emo).names.at(0), std::string(5000, 'n'));
    EmaDesc ema;
    ema.skeleton = s;
    EXPECT_EQ(readSet(mode, writers::writeEma(mode, ema)).skeleton.names.at(0), std::string(5000, 'n'));

    // 300 bones that all point at one 2000-character name.
    SkeletonDesc many;
    for (int i = 0; i < 300; ++i) many.bones.push_back(makeBone("b" + std::to_string(i), i == 0 ? kNoBone : 0));
    many.bones[0].name = std::string(2000, 'x');
    Bytes shared = writers::writeSkeletonSection(mode, many);
    writers::ByteWriter patch(mode);
    patch.bytes(shared);
    const uint32_t nameTable = mode == EndianMode::Little
                                   ? shared[12] | shared[13] << 8 | shared[14] << 16 | uint32_t{shared[15]} << 24
                                   : shared[15] | shared[14] << 8 | shared[13] << 16 | uint32_t{shared[12]} << 24;
    // Only the low two bytes of the first entry are read, which is enough below 65536. Here 300
    // records take 24,000 bytes, the name table 1,200 and the names less than 4,000.
    const uint32_t first = mode == EndianMode::Little
                               ? shared[nameTable] | shared[nameTable + 1] << 8
                               : shared[nameTable + 3] | shared[nameTable + 2] << 8;
    // Bones 1 to 299 now point at bone 0's name; their own names remain stored but unused.
    for (uint32_t i = 1; i < 300; ++i) patch.patchU32(nameTable + 4 * i, first);
    shared = patch.take();
    const ModelSkeleton model = readModel(mode, writers::writeEmo(mode, {}, shared));
    ASSERT_EQ(model.names.size(), 300u);
    // Together these are 600,000 characters, far more than the file stores, so a limit on the
    // total derived from the file's size would fail here.
    for (const auto& [index, name] : model.names) EXPECT_EQ(name, std::string(2000, 'x')) << index;
}

// Runs each TEST_P above once per byte order, with the mode in the test's name so that a failure
// shows which order broke.
INSTANTIATE_TEST_SUITE_P(Modes, SkeletonModes, ::testing::ValuesIn(test::kBothModes),
                         [](const auto& info) { return test::modeName(info.param); });

}  // namespace
}  // namespace tavox
