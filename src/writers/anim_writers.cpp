/*
 * Turns skeleton and animation descriptions into the bytes of a skeleton section or a whole EMA
 * block. Offset fields are first written as zero and patched once the position of their target is
 * known. The animations and their tracks go into one shared writer, so each measures offsets from
 * its own start, while the skeleton section is built in a writer of its own and appended. addCurve
 * prepares the input: it fills an animation's value table and the track keys that point into it.
 */
#include "writers/anim_writers.h"

namespace tavox::writers {

// The payload is two bytes and five u16, 12 bytes in all. The size of 0 makes writeSkeletonSection
// declare 4 + 12 = 16. The byte order is settled here, so mode must be the one the section is
// written in.
IkDesc twoBoneIk(EndianMode mode, uint8_t flags, uint16_t root, uint16_t upper, uint16_t lower, uint16_t effector,
                 uint16_t pole, uint8_t subKind) {
    ByteWriter w(mode);
    w.u8(subKind);
    w.u8(flags);
    for (uint16_t bone : {root, upper, lower, effector, pole}) w.u16(bone);
    return IkDesc{0, 0, w.take()};
}

IkDesc blendConstraint(EndianMode mode, uint8_t flags, uint16_t bone, uint16_t source1, uint16_t source2,
                       float translationWeight, float rotationWeight, float scaleWeight) {
    ByteWriter w(mode);
    w.u8(0);
    w.u8(flags);
    w.u16(bone);
    w.u16(source1);
    w.u16(source2);
    // These four bytes bring the weights to payload offset 12; the whole payload is 24 bytes,
    // declared as 28.
    w.pad(4);
    w.f32(translationWeight);
    w.f32(rotationWeight);
    w.f32(scaleWeight);
    return IkDesc{1, 0, w.take()};
}

Bytes writeSkeletonSection(EndianMode mode, const SkeletonDesc& s) {
    ByteWriter w(mode);
    const auto count = static_cast<uint16_t>(s.bones.size());
    // An override changes this field only; the loops below still write every bone in s.bones.
    w.u16(s.storedBoneCount.value_or(count));
    w.u16(0);
    w.u16(static_cast<uint16_t>(s.ikEntries.size()));
    w.u16(0);
    const size_t boneTableField = w.size();
    w.u32(0);  // bone table offset
    w.u32(0);  // name table offset
    w.pad(12);
    const size_t matrixField = w.size();
    w.u32(0);  // model matrix offset
    const size_t ikField = w.size();
    w.u32(0);  // IK entry offset
    // The fields end at byte 36, so the bone table starts at 48.
    w.alignTo(16);

    w.patchU32(boneTableField, static_cast<uint32_t>(w.size()));
    // A bone record takes 80 bytes: six u16, the length and 16 floats. With two bones the name
    // table therefore starts at 48 + 160 = 208.
    for (const SkeletonBone& b : s.bones) {
        w.u16(b.parent);
        w.u16(b.child);
        w.u16(b.sibling);
        w.u16(0);
        w.u16(0);
        w.u16(b.unknown10);
        w.f32(b.length);
        for (float v : b.bindMatrix) w.f32(v);
    }

    w.patchU32(boneTableField + 4, static_cast<uint32_t>(w.size()));
    const size_t nameOffsets = w.size();
    w.pad(4 * s.bones.size());
    for (size_t i = 0; i < s.bones.size(); ++i) {
        w.patchU32(nameOffsets + 4 * i, static_cast<uint32_t>(w.size()));
        w.cString(s.bones[i].name);
    }
    w.alignTo(16);

    if (s.modelMatrix) {
        w.patchU32(matrixField, static_cast<uint32_t>(w.size()));
        for (float v : *s.modelMatrix) w.f32(v);
    }
    if (!s.ikEntries.empty()) {
        w.patchU32(ikField, static_cast<uint32_t>(w.size()));
        for (const IkDesc& e : s.ikEntries) {
            w.u16(e.kind);
            // The declared size includes the four bytes of kind and size. A size given by the
            // caller is stored as it is, and the payload still follows in full.
            w.u16(e.size ? e.size : static_cast<uint16_t>(4 + e.payload.size()));
            w.bytes(e.payload);
        }
    }
    // Has to come after the patch above to win over it; it also applies when there are no entries.
    if (s.ikEntryOffset) w.patchU32(ikField, *s.ikEntryOffset);
    w.alignTo(16);
    return w.take();
}

void addCurve(AnimationDesc& a, uint16_t bone, uint8_t component, uint8_t axis, const std::vector<CurveKey>& keys,
              const CurveOptions& options) {
    TrackDesc t;
    t.bone = bone;
    t.component = component;
    t.axis = axis;
    t.absolute = options.absolute;
    t.wideTimes = options.wideTimes;
    t.wideIndices = options.wideIndices;
    for (const CurveKey& k : keys) {
        KeyDesc key;
        key.time = k.time;
        // The index is taken before the push, so it names the value itself. Keys (0, 2, 4) and
        // (20, -2, -4) added to an empty table give values 2, 4, -2, -4 with indices 0 and 2 and a
        // tangent step of 1.
        key.valueIndex = static_cast<uint32_t>(a.values.size());
        a.values.push_back(k.value);
        if (k.tangent) {
            key.tangentStep = 1;
            a.values.push_back(*k.tangent);
        }
        t.keys.push_back(key);
    }
    a.tracks.push_back(std::move(t));
}

namespace {

void writeTrack(ByteWriter& w, const TrackDesc& t) {
    const size_t start = w.size();
    w.u16(t.bone);
    w.u8(t.component);
    // The axis takes the low two bits and the flags lie above it: axis 2, absolute, with wide
    // times gives 0x32.
    w.u8(static_cast<uint8_t>((t.axis & 3) | (t.absolute ? 0x10 : 0) | (t.wideTimes ? 0x20 : 0) |
                              (t.wideIndices ? 0x40 : 0)));
    w.u16(static_cast<uint16_t>(t.keys.size()));
    const size_t indexField = w.size();
    w.u16(0);
    for (const KeyDesc& k : t.keys) {
        if (t.wideTimes)
            w.u16(k.time);
        else
            w.u8(static_cast<uint8_t>(k.time));
    }
    w.alignTo(4);
    // Three byte times end at 8 + 3 = 11, so the list starts at 12. alignTo counts from the start
    // of the writer, which works because writeAnimation begins each track at a multiple of 4.
    const auto natural = static_cast<uint16_t>(w.size() - start);
    const uint16_t indexOffset = t.indexListOffset.value_or(natural);
    w.patchU16(indexField, indexOffset);
    w.padTo(start + indexOffset);
    // A stored offset inside the times is kept as given while the entries
    // follow the times: readers go on reading after the times then.
    for (const KeyDesc& k : t.keys) {
        // The tangent step goes into the top two bits: index 5 with step 1 becomes 0x40000005, or
        // 0x4005 in the narrow form. The narrow form has 14 bits for the index, so it reaches up
        // to 16383.
        if (t.wideIndices)
            w.u32((k.valueIndex & 0x3FFFFFFFu) | static_cast<uint32_t>(k.tangentStep & 3) << 30);
        else
            w.u16(static_cast<uint16_t>((k.valueIndex & 0x3FFFu) | (k.tangentStep & 3) << 14));
    }
    w.alignTo(4);
}

void writeAnimation(ByteWriter& w, const AnimationDesc& a) {
    const size_t start = w.size();
    w.u16(a.duration);
    w.u16(static_cast<uint16_t>(a.tracks.size()));
    w.u32(static_cast<uint32_t>(a.values.size()));
    w.u32(0);
    const size_t nameField = w.size();
    w.u32(0);
    const size_t valuesField = w.size();
    w.u32(0);
    const size_t trackOffsets = w.size();
    w.pad(4 * a.tracks.size());
    for (size_t i = 0; i < a.tracks.size(); ++i) {
        w.alignTo(4);
        w.patchU32(trackOffsets + 4 * i, static_cast<uint32_t>(w.size() - start));
        writeTrack(w, a.tracks[i]);
    }
    w.alignTo(4);
    w.patchU32(valuesField, static_cast<uint32_t>(w.size() - start));
    for (float v : a.values) w.f32(v);
    w.patchU32(nameField, static_cast<uint32_t>(w.size() - start));
    // The name offset points at these ten zero bytes, not at the text, which begins 11 bytes
    // further on. The length has to fit one byte, so longer names are cut to 255.
    w.pad(10);
    w.u8(static_cast<uint8_t>(a.name.size() < 255 ? a.name.size() : 255));
    w.fixedString(a.name, a.name.size() < 255 ? a.name.size() : 255);
    w.u8(0);
    w.alignTo(4);
}

}  // namespace

Bytes writeEma(EndianMode mode, const EmaDesc& ema) {
    ByteWriter w(mode);
    w.magic("#EMA");
    w.u16(0xFFFE);
    w.u16(32);  // animation table offset
    w.u32(0);
    const size_t skeletonField = w.size();
    w.u32(0);
    w.u16(static_cast<uint16_t>(ema.animations.size()));
    w.padTo(32);
    const size_t table = w.size();
    w.pad(4 * ema.animations.size());
    for (size_t i = 0; i < ema.animations.size(); ++i) {
        w.alignTo(16);
        w.patchU32(table + 4 * i, static_cast<uint32_t>(w.size()));
        writeAnimation(w, ema.animations[i]);
    }
    if (ema.skeleton) {
        // The section aligned its parts from its own first byte; starting it at a multiple of 16
        // keeps them aligned within the block too.
        w.alignTo(16);
        w.patchU32(skeletonField, static_cast<uint32_t>(w.size()));
        w.bytes(writeSkeletonSection(mode, *ema.skeleton));
    }
    return w.take();
}

}  // namespace tavox::writers
