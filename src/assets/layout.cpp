/*
 * Holds what the format parsers find in a container and turns it into an account of its bytes.
 * Parsers add spans and pointers, drawing on the structure budget through the status, and then
 * finish() sorts the spans and flags the outside ones. gaps() sweeps that sorted list once, and
 * layoutLines() and layoutFault() build on it, so all three need finish() to have run first. The
 * first problem reported by any step is the one kept.
 */
#include "assets/layout.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <tuple>

namespace tavox {

namespace {

// The tuple holds references, so it must not outlive the span. The outside flag is no part of the
// key, which lets finish() set it after sorting without disturbing the order.
auto sortKey(const LayoutSpan& s) { return std::tie(s.offset, s.size, s.kind, s.index, s.subindex); }

// The part of a span inside [begin, end), as [first, last); empty when none.
std::pair<int64_t, int64_t> clip(const LayoutSpan& s, int64_t begin, int64_t end) {
    const int64_t first = std::max(s.offset, begin);
    const int64_t last = std::min(s.offset + s.size, end);
    // Raising the end to the start keeps a span with nothing inside from giving a negative length.
    // With a container [100, 200) and a span of 10 bytes at 250, the raw pair is 250 and 200,
    // which becomes the empty [250, 250).
    return {first, std::max(first, last)};
}

// Eight digits is a minimum: larger values print up to 16, and a negative one prints as its 64-bit
// two's complement. The longest text takes 19 bytes with its NUL.
std::string hex8(int64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%08" PRIX64, static_cast<uint64_t>(v));
    return buf;
}

}  // namespace

void ContainerLayout::addSpan(SpanKind kind, int64_t at, int64_t bytes, uint32_t index, uint32_t subindex) {
    spans.push_back({at, std::max<int64_t>(bytes, 0), kind, index, subindex, false});
}

void ContainerLayout::addPointer(int64_t at, uint8_t width, int64_t base, int64_t target) {
    pointers.push_back({at, width, base, target});
}

void LayoutStatus::fail(std::string why) {
    // Must test the flag before clearing it: only the call that ends completeness sets the
    // problem, so later ones cannot overwrite it.
    if (complete) problem = std::move(why);
    complete = false;
}

size_t LayoutStatus::take(size_t wanted, size_t budget, std::string_view what) {
    // With a budget of 10, 7 structures read and 5 wanted, 3 are granted, the count becomes 10 and
    // the status reports 3 of 5. A spent budget grants 0.
    const size_t granted = std::min(wanted, left(budget, structuresRead));
    structuresRead += granted;
    if (granted < wanted)
        fail("stopped after " + std::to_string(granted) + " of " + std::to_string(wanted) + " " + std::string(what) +
             ": the budget of structures ran out");
    return granted;
}

void ContainerLayout::adopt(const LayoutStatus& status, const std::string& context) {
    // The inner problem is dropped when this layout already has one, but the inner count is added
    // in either case.
    if (!status.complete) fail(context + status.problem);
    structuresRead += status.structuresRead;
}

void ContainerLayout::finish(int64_t fileSize) {
    // Sorting comes before the loop because the loop keeps pointers into the vector, and because
    // the first span found is then the one at the lowest offset.
    std::sort(spans.begin(), spans.end(), [](const LayoutSpan& a, const LayoutSpan& b) { return sortKey(a) < sortKey(b); });
    const int64_t end = offset + size;
    const LayoutSpan* outside = nullptr;
    const LayoutSpan* pastTheFile = nullptr;
    for (LayoutSpan& s : spans) {
        // A span that ends exactly at the container's end is inside, and so is an empty one placed
        // there.
        s.outside = s.offset < offset || s.offset + s.size > end;
        if (s.outside && !outside) outside = &s;
        if (s.offset + s.size > fileSize && !pastTheFile) pastTheFile = &s;
    }
    // The order of these three calls sets their priority, as only the first failure is kept. A
    // span that is both past the file and outside the container is reported as past the file.
    if (end > fileSize) fail("the container runs past the end of the file");
    if (pastTheFile) fail(spanText(*pastTheFile) + " runs past the end of the file");
    if (outside) fail(spanText(*outside) + " lies outside the container");
}

std::vector<LayoutGap> ContainerLayout::gaps() const {
    std::vector<LayoutGap> out;
    const int64_t end = offset + size;
    int64_t covered = offset;  // everything before this is claimed or a gap already
    // Take a container [0, 100) with spans [0, 20), [10, 15) and [40, 50). The first moves covered
    // to 20, the second changes nothing, the third yields the gap [20, 40), and the tail yields
    // [50, 100).
    for (const LayoutSpan& s : spans) {
        const auto [first, last] = clip(s, offset, end);
        if (first >= last) continue;
        if (first > covered) out.push_back({covered, first - covered});
        // The maximum keeps a short span nested in a longer one from moving the mark back and
        // reporting claimed bytes as a gap.
        covered = std::max(covered, last);
    }
    if (end > covered) out.push_back({covered, end - covered});
    return out;
}

OffsetTableWindow readOffsetTable(EndianMode mode, InputStream& in, int64_t table, size_t stored,
                                  const LayoutLimits& limits, bool next, LayoutStatus& status, const char* name,
                                  const char* plural) {
    OffsetTableWindow w;
    w.table = table;
    // Counts whole slots only. A table at or past the end of the file gets 0 rather than a
    // negative number, which the cast to size_t would turn into a huge count.
    const int64_t room = table < in.size() ? (in.size() - table) / 4 : 0;
    w.count = static_cast<size_t>(std::min<int64_t>(room, static_cast<int64_t>(stored)));
    if (w.count < stored)
        status.fail(std::string("the ") + name + " table holds " + std::to_string(stored) + " offsets, the file room for " +
                    std::to_string(w.count));
    // Clamped so that the subtraction below cannot wrap when the window starts past the last slot.
    w.first = std::min(limits.first, w.count);
    w.size = status.take(w.count - w.first, limits.budget, plural);
    // The extra value is not charged to the budget. With 12 slots, a window from slot 4 and 3
    // granted, 4 values are read; when the window reaches the last slot there is no next one and
    // nothing is added.
    w.values.resize(next ? std::min(w.size + 1, w.count - w.first) : w.size);
    in.seek(w.slot(0));
    readU32Array(mode, in, w.values.data(), w.values.size());
    return w;
}

std::string_view spanKindText(SpanKind kind) {
    switch (kind) {
        case SpanKind::EmbHeader:
        case SpanKind::EmoHeader:
        case SpanKind::EmmHeader: return "header";
        case SpanKind::EmbEntryTable: return "entry table";
        case SpanKind::EmbNameTable: return "name table";
        case SpanKind::EmbEntryData: return "entry";
        case SpanKind::EmbEntryName: return "name";
        case SpanKind::EmoPartTable: return "part table";
        case SpanKind::EmoPart: return "part";
        case SpanKind::SkeletonHeader: return "skeleton header";
        case SpanKind::BoneTable: return "bone table";
        case SpanKind::BoneNameTable: return "bone name table";
        case SpanKind::BoneName: return "bone name";
        case SpanKind::ModelMatrix: return "model matrix";
        case SpanKind::IkEntry: return "IK entry";
        case SpanKind::EmgHeader: return "mesh block header";
        case SpanKind::EmgMeshHeader: return "mesh header";
        case SpanKind::EmgMeshFloats: return "mesh floats";
        case SpanKind::TextureSetTable: return "texture set table";
        case SpanKind::TextureSet: return "texture set";
        case SpanKind::SubmeshTable: return "submesh table";
        case SpanKind::Submesh: return "submesh";
        case SpanKind::SubmeshIndices: return "submesh indices";
        case SpanKind::SubmeshBones: return "submesh bone table";
        case SpanKind::VertexData: return "vertex data";
        case SpanKind::MaterialTable: return "material table";
        case SpanKind::MaterialName: return "material name";
        case SpanKind::MaterialParameter: return "material parameter";
    }
    return "?";
}

std::string spanText(const LayoutSpan& s) {
    const std::string i = std::to_string(s.index);
    switch (s.kind) {
        case SpanKind::EmbEntryData:
        case SpanKind::EmbEntryName:
        case SpanKind::EmoPart:
        case SpanKind::BoneName:
        case SpanKind::IkEntry:
        case SpanKind::TextureSet:
        case SpanKind::Submesh: return std::string(spanKindText(s.kind)) + " " + i;
        case SpanKind::SubmeshIndices: return "submesh " + i + " indices";
        case SpanKind::SubmeshBones: return "submesh " + i + " bone table";
        case SpanKind::MaterialName: return "material " + i + " name";
        case SpanKind::MaterialParameter: return "material " + i + " parameter " + std::to_string(s.subindex);
        default: return std::string(spanKindText(s.kind));
    }
}

std::string layoutLines(const ContainerLayout& layout, const std::string& indent) {
    std::string text;
    for (const LayoutSpan& s : layout.spans) {
        text += indent + hex8(s.offset) + " " + hex8(s.size) + " " + spanText(s);
        if (s.outside) text += " (outside the container)";
        text += '\n';
    }
    for (const LayoutGap& g : layout.gaps()) text += indent + hex8(g.offset) + " " + hex8(g.size) + " unclaimed\n";
    if (!layout.complete) text += indent + "incomplete: " + layout.problem + '\n';
    return text;
}

std::string layoutFault(const ContainerLayout& layout) {
    const int64_t begin = layout.offset, end = layout.offset + layout.size;
    if (layout.size < 0) return "negative size";
    // An incomplete layout with no reason would print an empty explanation in layoutLines().
    if (!layout.complete && layout.problem.empty()) return "incomplete without a problem";
    // Walk spans and gaps together: every byte of the container is claimed
    // by a span or lies in exactly one gap.
    const std::vector<LayoutGap> gaps = layout.gaps();
    std::vector<std::pair<int64_t, int64_t>> pieces;  // [first, last)
    for (size_t i = 0; i < layout.spans.size(); ++i) {
        const LayoutSpan& s = layout.spans[i];
        if (s.size < 0) return spanText(s) + " has a negative size";
        const bool inside = s.offset >= begin && s.offset + s.size <= end;
        // Equality means that the flag contradicts the position: both true is a span flagged
        // without cause, both false is one that should have been flagged.
        if (inside == s.outside) return spanText(s) + (inside ? " is flagged outside" : " lies outside unflagged");
        // Only a strictly smaller key is a fault, so identical spans may stand side by side.
        if (i > 0 && sortKey(layout.spans[i]) < sortKey(layout.spans[i - 1])) return "spans out of order";
        const auto [first, last] = clip(s, begin, end);
        // Clipping keeps the sorted order of the starts, which the walk below relies on.
        if (first < last) pieces.emplace_back(first, last);
    }
    int64_t at = begin;  // covered up to here
    size_t p = 0;
    for (const LayoutGap& g : gaps) {
        if (g.size <= 0) return "an empty gap";
        // Consumes the pieces that start before this gap. They must join up without a hole, and
        // the furthest end among them is where the gap has to begin.
        for (; p < pieces.size() && pieces[p].first < g.offset; ++p) {
            if (pieces[p].first > at) return "bytes before " + hex8(pieces[p].first) + " neither claimed nor a gap";
            at = std::max(at, pieces[p].second);
        }
        if (g.offset != at) return "a gap at " + hex8(g.offset) + " next to claimed bytes or overlapping them";
        at = g.offset + g.size;
        // The next piece starts at or after the gap's start, so checking it alone is enough to
        // find an overlap.
        if (p < pieces.size() && pieces[p].first < at) return "a gap overlaps " + hex8(pieces[p].first);
    }
    for (; p < pieces.size(); ++p) {
        if (pieces[p].first > at) return "bytes before " + hex8(pieces[p].first) + " neither claimed nor a gap";
        at = std::max(at, pieces[p].second);
    }
    // Catches a tail that neither a piece nor a gap reaches, and also a gap that runs beyond the
    // end. An empty container passes with no pieces at all.
    if (at != end) return "the container's end is not covered";
    return {};
}

}  // namespace tavox
