#pragma once
// The file layout of a skeleton section, the bone hierarchy that EMO models
// and EMA animation blocks carry.
//
// A section at position S holds a header, a table of 80-byte bone records,
// a table of u32 name offsets (one per bone), the names (each up to its
// NUL), an optional model matrix (16 floats) and, in animation blocks, a
// list of IK entries. Every offset inside the section counts from S.

#include <cstdint>
#include <vector>

#include "assets/byte_order.h"
#include "assets/layout.h"

namespace tavox {

// The section's header. Models read the first 32 bytes only.
struct SkeletonHeader {
    uint16_t boneCount;
    uint16_t unknown2;
    uint16_t ikEntryCount;
    uint16_t unknown6;
    uint32_t boneTableOffset;
    uint32_t nameTableOffset;
    uint32_t unknown16[3];
    uint32_t modelMatrixOffset;  // 0: no model matrix (the identity)
    uint32_t ikEntryOffset;      // 0: no IK entries
};
static_assert(sizeof(SkeletonHeader) == 36);
inline constexpr RecordLayout kSkeletonHeaderLayout{{2, 4}, {4, 7}};
static_assert(kSkeletonHeaderLayout.size == sizeof(SkeletonHeader));

// One 80-byte bone record as stored.
struct BoneRecord {
    uint16_t parent;   // kNoBone for a root
    uint16_t child;    // first child, or kNoBone
    uint16_t sibling;  // next sibling, or kNoBone
    uint16_t unknown6;
    uint16_t unknown8;
    uint16_t unknown10;
    float length;      // the segment length the two-bone IK uses
    float bindMatrix[16];
};
static_assert(sizeof(BoneRecord) == 80);
inline constexpr RecordLayout kBoneRecordLayout{{2, 6}, {4, 17}};
static_assert(kBoneRecordLayout.size == sizeof(BoneRecord));

struct BoneNameLayout {
    int64_t slot = 0;      // its u32 in the name table
    uint32_t offset = 0;   // from S
    int64_t position = 0;  // where the name starts
    int64_t size = 0;      // its characters and the NUL (to the end of the file without one)
};

struct IkEntryLayout {
    int64_t position = 0;
    int64_t size = 0;  // the bytes the reader takes: its 4-byte head and at most 32 more
};

struct SkeletonSectionLayout {
    int64_t start = 0;  // S
    SkeletonHeader header{};
    int64_t boneTable = 0;
    int64_t nameTable = 0;
    int64_t modelMatrix = -1;  // -1: none
    int64_t ikEntries = -1;    // -1: none (no count or no offset)
    std::vector<BoneNameLayout> names;  // bones whose name-table slot lies in the file
    std::vector<IkEntryLayout> ik;      // as far as they lie in the file
    LayoutStatus status;
};

// Parses the section at S: its header, the positions of its tables, its
// names and its IK entries. Each name and IK entry counts one against
// `budget`. A name is read up to its NUL once however many bones point
// into it, so names that share or overlap their bytes cost the bytes once.
SkeletonSectionLayout parseSkeletonSection(EndianMode mode, InputStream& in, int64_t start, size_t budget);

// Adds the section's spans and pointers (the header's table, matrix and IK
// offsets, every name offset) to a container's layout.
void addSkeletonSection(ContainerLayout& layout, const SkeletonSectionLayout& section);

}  // namespace tavox
