#pragma once
// BCM move-command tables in either byte order: the 48-byte header, the
// 196-byte input records of the special moves, the name-offset tables and
// the names.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "writers/byte_writer.h"

namespace tavox::writers {

struct BcmInputEntry {
    uint16_t field0 = 0;
    uint16_t value = 0;  // shown in parentheses
    uint8_t direction = 0;
    uint16_t field5 = 0;  // the 16-bit fields at the odd offsets 5 and 7
    uint16_t field7 = 0;
    uint8_t mark = 0;
    uint16_t field10 = 0;
};

struct BcmMoveDesc {
    std::string name;
    std::vector<BcmInputEntry> inputs;  // at most 16 are stored (special moves only)
    // The count of entries in use as stored; the number of inputs when unset.
    std::optional<uint32_t> inUse;
};

struct BcmDesc {
    std::vector<BcmMoveDesc> tables[3];  // special, normal, super moves
    // Entries past the count in use are filled with this byte, so that a
    // reader that lists them shows up.
    uint8_t unusedEntryFill = 0x5A;
};

// Where the parts of a written block lie (offsets from its start).
struct BcmLayout {
    uint32_t inputRecords = 0;
    uint32_t nameOffsets[3] = {};
    uint32_t names = 0;  // the first name
};

Bytes writeBcm(EndianMode mode, const BcmDesc& desc, BcmLayout* layout = nullptr);

// A small table set with inputs in every direction, marks, and empty tables
// nowhere: the demo's and the tests' ordinary BCM file.
BcmDesc sampleBcm();

}  // namespace tavox::writers
