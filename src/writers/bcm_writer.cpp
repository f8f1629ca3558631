/*
 * Writes a BCM block front to back: header, input records, three name-offset tables, then the
 * names. The positions of the parts are computed from the table sizes beforehand, so the header
 * needs no patching, but that arithmetic must agree with the bytes written later. Only the offsets
 * of the single names are patched in, as each string is appended.
 */
#include "writers/bcm_writer.h"

#include <algorithm>

namespace tavox::writers {

Bytes writeBcm(EndianMode mode, const BcmDesc& desc, BcmLayout* layoutOut) {
    ByteWriter w(mode);
    const size_t counts[3] = {desc.tables[0].size(), desc.tables[1].size(), desc.tables[2].size()};
    BcmLayout layout;
    layout.inputRecords = 48;
    // A record is 16 entries of 12 bytes plus a u32 count, 196 bytes. The 4, 3 and 2 moves of
    // sampleBcm give name offsets at 832, 848 and 860, and names at 868.
    layout.nameOffsets[0] = static_cast<uint32_t>(48 + 196 * counts[0]);
    layout.nameOffsets[1] = static_cast<uint32_t>(layout.nameOffsets[0] + 4 * counts[0]);
    layout.nameOffsets[2] = static_cast<uint32_t>(layout.nameOffsets[1] + 4 * counts[1]);
    layout.names = static_cast<uint32_t>(layout.nameOffsets[2] + 4 * counts[2]);

    w.magic("#BCM");
    w.u16(0xFFFE);  // not read by the program; plausible values
    w.u16(0x0001);
    w.u16(0x0000);
    for (size_t n : counts) w.u16(static_cast<uint16_t>(n));
    w.u32(0);
    w.u32(0);
    w.u32(layout.inputRecords);
    w.u32(layout.nameOffsets[0]);
    w.u32(layout.inputRecords);  // table 1's first offset, not read
    w.u32(layout.nameOffsets[1]);
    w.u32(layout.inputRecords);  // table 2's first offset, not read
    w.u32(layout.nameOffsets[2]);

    for (const BcmMoveDesc& move : desc.tables[0]) {
        const size_t stored = std::min<size_t>(move.inputs.size(), 16);
        for (size_t e = 0; e < 16; ++e) {
            if (e >= stored) {
                // Unused entries still take their 12 bytes, which keeps every record the same
                // size.
                w.pad(12, desc.unusedEntryFill);
                continue;
            }
            const BcmInputEntry& in = move.inputs[e];
            w.u16(in.field0);
            w.u16(in.value);
            w.u8(in.direction);
            w.u16(in.field5);
            w.u16(in.field7);
            w.u8(in.mark);
            w.u16(in.field10);
        }
        // Without an override the count is the clamped one: 20 inputs store 16.
        w.u32(move.inUse.value_or(static_cast<uint32_t>(stored)));
    }

    const size_t tables = w.size();
    w.pad(4 * (counts[0] + counts[1] + counts[2]));
    // The three tables lie back to back, so one running slot serves them all as long as the moves
    // are visited in table order.
    size_t slot = tables;
    for (int t = 0; t < 3; ++t)
        for (const BcmMoveDesc& move : desc.tables[t]) {
            w.patchU32(slot, static_cast<uint32_t>(w.size()));
            slot += 4;
            w.cString(move.name);
        }
    w.alignTo(16);
    if (layoutOut) *layoutOut = layout;
    return w.take();
}

BcmDesc sampleBcm() {
    BcmDesc desc;
    auto entry = [](uint8_t direction, uint16_t value, uint8_t mark = 0) {
        BcmInputEntry e;
        // The high and low bytes differ in these fields, so reading them in the wrong byte order
        // gives another value, 0x0201 here.
        e.field0 = 0x0102;
        e.value = value;
        e.direction = direction;
        e.field5 = 0x0304;
        e.field7 = 0x0506;
        e.mark = mark;
        e.field10 = 0x0708;
        return e;
    };
    desc.tables[0] = {
        {"FIREBALL_L", {entry(4, 0), entry(20, 0), entry(16, 0), entry(1, 10, 1)}, {}},
        {"DRAGON_PUNCH_H", {entry(16, 0), entry(4, 0), entry(20, 300, 1)}, {}},
        {"HURRICANE_KICK", {entry(4, 2), entry(10, 2), entry(8, 2), entry(2, 1), entry(12, 1), entry(18, 1)}, {}},
        {"TAUNT", {}, {}},
    };
    desc.tables[1] = {{"STAND_LP", {}, {}}, {"CROUCH_MK", {}, {}}, {"JUMP_HP", {}, {}}};
    desc.tables[2] = {{"SUPER_COMBO", {}, {}}, {"ULTRA_COMBO", {}, {}}};
    return desc;
}

}  // namespace tavox::writers
