/*
 * Works out where each part of a skeleton section lies in the file and records it in a container's
 * layout. parseSkeletonSection reads the header, turns its offsets into file positions, then
 * measures the names and walks the IK entries. Problems are noted in the section's status while
 * parsing goes on with what can be read. addSkeletonSection then passes that status, the spans and
 * the pointers to the container, so it needs a parsed section.
 */
#include "model/skeleton_layout.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace tavox {

namespace {

// The position of the first NUL byte at or after `from`, or the end of the
// file when there is none.
int64_t findNul(InputStream& in, int64_t from) {
    if (from >= in.size() || !in.seek(from)) return in.size();
    unsigned char buffer[4096];
    for (int64_t at = from; at < in.size();) {
        // Each request is capped at the bytes left in the file; a read that yields nothing ends
        // the search, which would otherwise loop forever.
        const size_t got = in.read(buffer, static_cast<size_t>(std::min<int64_t>(sizeof buffer, in.size() - at)));
        if (got == 0) break;
        if (const void* nul = std::memchr(buffer, 0, got))
            return at + (static_cast<const unsigned char*>(nul) - buffer);
        at += static_cast<int64_t>(got);
    }
    return in.size();
}

// Bone i's name in a text.
std::string boneName(size_t i) { return "bone name " + std::to_string(i); }

}  // namespace

SkeletonSectionLayout parseSkeletonSection(EndianMode mode, InputStream& in, int64_t start, size_t budget) {
    SkeletonSectionLayout s;
    s.start = start;
    in.seek(start);
    readRecord(mode, in, &s.header, kSkeletonHeaderLayout);
    if (in.failed()) s.status.fail("the skeleton header runs past the end of the file");
    const SkeletonHeader& h = s.header;
    s.boneTable = offsetPosition(start, h.boneTableOffset);
    s.nameTable = offsetPosition(start, h.nameTableOffset);
    if (h.modelMatrixOffset != 0) s.modelMatrix = offsetPosition(start, h.modelMatrixOffset);
    if (h.ikEntryCount != 0 && h.ikEntryOffset != 0) s.ikEntries = offsetPosition(start, h.ikEntryOffset);

    // Names: only the slots that lie in the file are read.
    const int64_t fits = s.nameTable < in.size() ? (in.size() - s.nameTable) / 4 : 0;
    // In a 1000-byte file with the table at 960, there is room for 10 slots: a bone count of 12 is
    // reported as a failure and cut to 10.
    const size_t slots = static_cast<size_t>(std::min<int64_t>(h.boneCount, fits));
    if (slots < h.boneCount)
        s.status.fail("the bone name table holds " + std::to_string(h.boneCount) + " offsets, the file room for " +
                      std::to_string(slots));
    const size_t n = s.status.take(slots, budget, "bone names");
    std::vector<uint32_t> offsets(n);
    in.seek(s.nameTable);
    readU32Array(mode, in, offsets.data(), n);
    s.names.resize(n);
    for (size_t i = 0; i < n; ++i) {
        s.names[i].slot = s.nameTable + 4 * static_cast<int64_t>(i);
        s.names[i].offset = offsets[i];
        // Name offsets count from the section's start, not from the name table.
        s.names[i].position = offsetPosition(start, offsets[i]);
    }
    // In the order of their positions, a name that starts inside the run
    // read for the one before it ends at that run's NUL: no byte is read twice.
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    // Equal positions are ordered by bone index, so names shared by several bones come out in a
    // fixed order.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return std::pair(s.names[a].position, a) < std::pair(s.names[b].position, b);
    });
    // With names at 100 and 103 and the NUL at 108, one search serves both: their sizes are 9 and
    // 6, NUL included.
    int64_t runStart = -1, runNul = -1;
    for (size_t i : order) {
        BoneNameLayout& name = s.names[i];
        // Such a name keeps size 0 and does not disturb the current run.
        if (name.position >= in.size()) {
            s.status.fail(boneName(i) + " lies past the end of the file");
            continue;
        }
        // A name starting exactly on the run's NUL still belongs to it and gets size 1, the empty
        // name.
        if (runStart < 0 || name.position > runNul) {
            runStart = name.position;
            runNul = findNul(in, name.position);
        }
        // Without a NUL, runNul equals the file size, and the minimum stops the size there: a name
        // at 90 in a 96-byte file gets 6.
        name.size = std::min(runNul + 1, in.size()) - name.position;
        if (runNul >= in.size()) s.status.fail(boneName(i) + " runs to the end of the file without its NUL");
    }

    if (s.ikEntries >= 0) {
        const size_t count = s.status.take(h.ikEntryCount, budget, "IK entries");
        // Entries have no offset table: each one's position follows from the size of the one
        // before, so an unreadable head ends the walk.
        int64_t at = s.ikEntries;
        for (size_t i = 0; i < count; ++i) {
            uint16_t kind = 0, size = 0;
            in.seek(at);
            readU16(mode, in, kind);
            readU16(mode, in, size);
            if (in.failed()) {
                s.status.fail("IK entry " + std::to_string(i) + " runs past the end of the file");
                break;
            }
            // A stored size of 20 takes 20 bytes, 100 takes 36 and 2 takes 4. The next entry is
            // sought after the bytes taken, not after the stored size, and the walk advances by at
            // least 4.
            const int64_t taken = 4 + (size >= 4 ? std::min<int64_t>(size - 4, 32) : 0);
            s.ik.push_back({at, taken});
            at = offsetPosition(at, taken);
        }
    }
    return s;
}

// The constants added to `start` are the byte positions of the offset fields in SkeletonHeader (8,
// 12, 28, 32) and must follow any change to that struct.
void addSkeletonSection(ContainerLayout& l, const SkeletonSectionLayout& s) {
    const int64_t start = s.start;
    const SkeletonHeader& h = s.header;
    l.adopt(s.status);
    l.addSpan(SpanKind::SkeletonHeader, start, sizeof(SkeletonHeader));
    l.addPointer(start + 8, 4, start, s.boneTable);
    // The table spans use the header's full bone count, even when fewer names were read.
    l.addSpan(SpanKind::BoneTable, s.boneTable, int64_t{80} * h.boneCount);
    l.addPointer(start + 12, 4, start, s.nameTable);
    l.addSpan(SpanKind::BoneNameTable, s.nameTable, int64_t{4} * h.boneCount);
    for (size_t i = 0; i < s.names.size(); ++i) {
        l.addPointer(s.names[i].slot, 4, start, s.names[i].position);
        l.addSpan(SpanKind::BoneName, s.names[i].position, s.names[i].size, static_cast<uint32_t>(i));
    }
    if (s.modelMatrix >= 0) {
        l.addPointer(start + 28, 4, start, s.modelMatrix);
        l.addSpan(SpanKind::ModelMatrix, s.modelMatrix, 64);
    }
    // The pointer is recorded even if no entry could be read.
    if (s.ikEntries >= 0) {
        l.addPointer(start + 32, 4, start, s.ikEntries);
        for (size_t i = 0; i < s.ik.size(); ++i)
            l.addSpan(SpanKind::IkEntry, s.ik[i].position, s.ik[i].size, static_cast<uint32_t>(i));
    }
}

}  // namespace tavox
