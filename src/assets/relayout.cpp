/*
 * Turns a container's parsed layout and a set of changed entries into a list of segments.
 * relayoutContainer refuses unsound layouts through layoutRefusal, cuts the container into pieces
 * at the structures' starts, and works in two passes: the first fixes how far each piece moves,
 * the second emits the pieces in order with their position and size fields rewritten. The second
 * pass needs every shift to be known, since a field may point forward. The append functions build
 * the list and join neighbours to keep it short; writeSegments and differenceFromFile then consume
 * it, reading its ranges from the same stream the layout was parsed from.
 */
#include "assets/relayout.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>

#include "assets/edits.h"

namespace tavox {

namespace {

// The alignment search starts here and halves, so this must stay a power of two. A container
// without entries keeps this value, which then moves nothing, as a change needs an entry.
constexpr uint32_t kMaxAlignment = 64 * 1024;
// The largest piece with fields that is read into memory whole (1 MiB); a larger one stays a list
// of file ranges with the new fields between them.
constexpr int64_t kWholeRead = 1 << 20;

// At least eight digits, more when the position needs them: 0x1A0 gives "0x000001A0". A negative
// value prints as its 64-bit two's complement, sixteen digits, which the buffer still holds.
std::string hex8(int64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%08" PRIX64, static_cast<uint64_t>(v));
    return buf;
}

// `ok` stays false and `bytes` empty, so a refusal late in the work hands out none of the segments
// built until then.
Relayout refused(std::string why) {
    Relayout r;
    r.problem = std::move(why);
    return r;
}

// A stretch of the container between two positions where structures start:
// a structure and the unclaimed bytes after it.
struct Piece {
    // Positions in the original file; `end` is the first byte after the piece and equals the next
    // piece's `begin`.
    int64_t begin = 0;
    int64_t end = 0;
    // Points into relayoutContainer's own `changes`; null when the piece is carried over.
    RelayoutChange* change = nullptr;
    const LayoutSpan* changed = nullptr;  // the structure the change replaces
    int64_t shift = 0;                    // new position - old position of `begin`
};

// Moves the stream's position. A size of zero gives true.
bool allZero(InputStream& in, int64_t at, int64_t size) {
    uint8_t buffer[4096];
    in.seek(at);
    while (size > 0) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(size, sizeof buffer));
        // A gap that cannot be read counts as not zero, so it is kept as a range instead of being
        // dropped as padding.
        if (in.read(buffer, n) != n) return false;
        for (size_t i = 0; i < n; ++i)
            if (buffer[i]) return false;
        size -= static_cast<int64_t>(n);
    }
    return true;
}

// `width` is at most 4, the size of the buffer. With width 2 the value 0x1234 becomes 12 34 in
// big-endian order (shifts 8, 0) and 34 12 in little-endian order (shifts 0, 8).
void appendValue(Segments& out, EndianMode mode, uint32_t value, uint8_t width) {
    uint8_t bytes[4];
    for (uint8_t i = 0; i < width; ++i) {
        const unsigned shift = mode == EndianMode::Little ? 8u * i : 8u * (width - 1u - i);
        bytes[i] = static_cast<uint8_t>(value >> shift);
    }
    appendBytes(out, bytes, width);
}

}  // namespace

int64_t segmentsSize(const Segments& segments) {
    int64_t total = 0;
    for (const Segment& s : segments) total += s.size;
    return total;
}

// An empty or negative size adds nothing, so callers pass the stretch between two fields without
// testing it. A range 0x100 of 0x20 bytes followed by one from 0x120 becomes a single range; a
// held segment in between prevents the join.
void appendRange(Segments& segments, int64_t source, int64_t size) {
    if (size <= 0) return;
    if (!segments.empty() && segments.back().source >= 0 &&
        segments.back().source + segments.back().size == source) {
        segments.back().size += size;
        return;
    }
    segments.push_back({source, size, {}});
}

void appendBytes(Segments& segments, const uint8_t* data, size_t size) {
    if (size == 0) return;
    // Held bytes go on the end of the last segment unless that one is a file range, whose `bytes`
    // must stay empty.
    if (segments.empty() || segments.back().source >= 0) segments.push_back({-1, 0, {}});
    Segment& s = segments.back();
    s.bytes.insert(s.bytes.end(), data, data + size);
    // Taken from the vector itself so that `size`, which every sum relies on, cannot drift from
    // the bytes held.
    s.size = static_cast<int64_t>(s.bytes.size());
}

// Bytes this short are joined to the bytes before them; longer ones keep a
// segment of their own rather than be copied.
constexpr size_t kJoinedBytes = 4096;

void appendBytes(Segments& segments, std::vector<uint8_t>&& bytes) {
    if (bytes.empty()) return;
    if (bytes.size() <= kJoinedBytes) {
        appendBytes(segments, bytes.data(), bytes.size());
        return;
    }
    const auto size = static_cast<int64_t>(bytes.size());
    // The size is read before this line because the vector gives up its content here.
    segments.push_back({-1, size, std::move(bytes)});
}

// Each segment goes through the append functions rather than being pushed as it is, so the seam
// between the two lists is joined as well.
void appendSegments(Segments& segments, Segments&& more) {
    for (Segment& s : more) {
        if (s.source >= 0)
            appendRange(segments, s.source, s.size);
        else
            appendBytes(segments, std::move(s.bytes));
    }
    // The held bytes may have been moved out while their sizes remain; emptying the list keeps
    // anyone from using such segments.
    more.clear();
}

// `more` must be another list than `segments`, since appending can reallocate the storage this
// loop walks.
void appendSegments(Segments& segments, const Segments& more) {
    for (const Segment& s : more) {
        if (s.source >= 0)
            appendRange(segments, s.source, s.size);
        else
            appendBytes(segments, s.bytes.data(), s.bytes.size());
    }
}

bool isEntrySpan(SpanKind kind) { return kind == SpanKind::EmbEntryData || kind == SpanKind::EmoPart; }

// Counts on the spans being sorted by offset: each is compared with just the one that reaches
// furthest before it.
std::string layoutRefusal(const ContainerLayout& layout) {
    if (!layout.complete) return "its layout cannot be followed to its end: " + layout.problem;
    // Every structure inside the container, none on another.
    const LayoutSpan* reach = nullptr;  // the span that reaches furthest so far
    for (const LayoutSpan& s : layout.spans) {
        if (s.outside) return spanText(s) + " lies outside the container";
        // An empty span may share its offset with another or lie at its end, but not strictly
        // inside it. After a span 0x10 to 0x30, an empty one at 0x10 or 0x30 passes and one at
        // 0x20 is refused.
        if (reach && s.offset < reach->offset + reach->size && (s.size > 0 || s.offset > reach->offset)) {
            if (s.offset == reach->offset && s.size == reach->size)
                return spanText(*reach) + " and " + spanText(s) + " point at the same bytes";
            return spanText(*reach) + " and " + spanText(s) + " overlap";
        }
        if (!reach || s.offset + s.size > reach->offset + reach->size) reach = &s;
    }
    return {};
}

Relayout relayoutContainer(EndianMode mode, InputStream& in, const ContainerLayout& layout,
                           std::vector<RelayoutChange> changes) {
    // Must come first: the pieces below assume that no structure overlaps another or leaves the
    // container.
    if (std::string why = layoutRefusal(layout); !why.empty()) return refused(std::move(why));
    const int64_t start = layout.offset;
    const int64_t end = layout.offset + layout.size;

    // The entries' alignment.
    uint32_t alignment = kMaxAlignment;
    // Counted from the container's start, not the file's. Entries at 0x40 and 0x60 bring the value
    // from 64 KiB down to 64 and then to 32; an entry at the very start allows any value.
    for (const LayoutSpan& s : layout.spans)
        if (isEntrySpan(s.kind))
            while (alignment > 1 && (s.offset - start) % alignment != 0) alignment >>= 1;

    // The pieces: from each place a structure starts to the next.
    std::vector<int64_t> starts{start, end};
    for (const LayoutSpan& s : layout.spans) starts.push_back(s.offset);
    std::sort(starts.begin(), starts.end());
    // Structures that start together would otherwise yield zero-length pieces, and a change could
    // land on the empty one.
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    std::vector<Piece> pieces;
    for (size_t i = 0; i + 1 < starts.size(); ++i) pieces.push_back({starts[i], starts[i + 1]});

    // The entries by where they start (the larger of two that start together).
    std::map<int64_t, const LayoutSpan*> entries;
    for (const LayoutSpan& s : layout.spans) {
        if (!isEntrySpan(s.kind)) continue;
        // A new key starts as null, so the first span is taken and a larger one replaces it. The
        // size matters later: it decides where the entry's data ends and its gap begins.
        const LayoutSpan*& e = entries[s.offset];
        if (!e || s.size > e->size) e = &s;
    }
    for (RelayoutChange& c : changes) {
        const auto found = entries.find(c.offset);
        const LayoutSpan* entry = found == entries.end() ? nullptr : found->second;
        if (!entry) return refused("no entry of the container starts at " + hex8(c.offset));
        auto piece = std::lower_bound(pieces.begin(), pieces.end(), c.offset,
                                      [](const Piece& p, int64_t at) { return p.begin < at; });
        if (piece == pieces.end() || piece->begin != c.offset) {
            // An empty entry at the container's end: it gets a piece of its own.
            piece = pieces.insert(piece, Piece{c.offset, c.offset});
        }
        // Also catches a second change of an empty entry at the end, since the search finds the
        // piece inserted for the first.
        if (piece->change) return refused(spanText(*entry) + " is changed twice");
        piece->change = &c;
        piece->changed = entry;
    }

    // New places: everything after a changed entry moves by a multiple of
    // the alignment.
    Relayout r;
    r.alignment = alignment;
    Segments& out = r.bytes;
    // Both lists are indexed like `pieces`, so they are made after the last insertion. The first
    // pass decides them and the second one must follow them exactly, or the shifts would be wrong.
    std::vector<std::vector<uint8_t>> padding(pieces.size());
    std::vector<bool> keepGap(pieces.size(), true);
    int64_t shift = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        Piece& p = pieces[i];
        // Recorded before the piece's own change counts: the start of a changed entry moves only
        // by what changed ahead of it.
        p.shift = shift;
        if (!p.change) continue;
        const int64_t dataEnd = std::min(p.end, p.changed->offset + p.changed->size);
        const int64_t gap = p.end - dataEnd;
        // Unclaimed bytes with any content are kept behind the new data; an all-zero gap is taken
        // for padding and dropped here.
        keepGap[i] = gap > 0 && !allZero(in, dataEnd, gap);
        const int64_t length = segmentsSize(p.change->bytes) + (keepGap[i] ? gap : 0);
        int64_t pad = 0;
        const bool last = p.end == end;
        // An entry that ran up to the container's end without a gap gets no trailing zeros.
        if (!(last && gap == 0)) {
            // The next piece keeps its place modulo the alignment.
            const int64_t newEnd = p.begin + shift + length;
            const int64_t wanted = (p.end + shift) % alignment;
            // The outer steps bring a negative remainder into range. With alignment 16, a piece
            // 0x40 to 0x60 and 0x25 new bytes, the new end is 0x65 and 0 is wanted: -5 becomes 11,
            // the piece ends at 0x70 and `shift` grows by 0x10.
            pad = ((wanted - newEnd % alignment) % alignment + alignment) % alignment;
        }
        padding[i].assign(static_cast<size_t>(pad), 0);
        shift += length + pad - (p.end - p.begin);
    }
    const int64_t finalShift = shift;

    // Where an old position lies now. Positions inside a changed entry
    // (other than its start) have no new place.
    auto place = [&](int64_t x, int64_t& moved) {
        if (x == end) {
            moved = x + finalShift;
            return true;
        }
        // Finds the first piece that begins after x; the one before it is the one x can lie in.
        auto it = std::upper_bound(pieces.begin(), pieces.end(), x, [](int64_t at, const Piece& p) { return at < p.begin; });
        if (it == pieces.begin()) {
            moved = x;  // before the container: it does not move
            return x < start;
        }
        --it;
        if (x >= it->end) {  // past the container
            moved = x + finalShift;
            return false;
        }
        if (it->change && x != it->begin) return false;
        moved = x + it->shift;
        return true;
    };

    // The fields to write anew: every position, and the size of every
    // changed entry.
    struct Field {
        int64_t at;
        uint8_t width;
        const LayoutPointer* pointer;
        int64_t newSize;  // a size field's new value
    };
    std::vector<Field> fields;
    for (const LayoutPointer& ptr : layout.pointers) fields.push_back({ptr.at, ptr.width, &ptr, 0});
    std::map<int64_t, const RelayoutChange*> changedAt;
    for (const Piece& p : pieces)
        if (p.change) changedAt[p.changed->offset] = p.change;
    // Sizes are taken now because the second pass moves the changes' bytes away. Size fields of
    // unchanged entries are left out and travel with the copied bytes.
    for (const LayoutSizeField& f : layout.sizeFields)
        if (const auto c = changedAt.find(f.of); c != changedAt.end()) fields.push_back({f.at, f.width, nullptr, segmentsSize(c->second->bytes)});
    // In file order, so that one index, `next`, walks the fields alongside the pieces.
    std::sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.at < b.at; });
    size_t next = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        if (p.change) {
            // The replaced stretch comes from the caller as it is, so a field inside it, gap
            // included, has nowhere to be written.
            for (; next < fields.size() && fields[next].at < p.end; ++next)
                if (fields[next].at + fields[next].width > p.begin)
                    return refused("a position field lies in " + spanText(*p.changed) + ", which changes");
            // New data, kept gap, padding: the same parts the first pass added up.
            appendSegments(out, std::move(p.change->bytes));
            const int64_t dataEnd = std::min(p.end, p.changed->offset + p.changed->size);
            if (keepGap[i]) appendRange(out, dataEnd, p.end - dataEnd);
            appendBytes(out, padding[i].data(), padding[i].size());
            continue;
        }
        // A small piece with fields (a header, a table) is read and written
        // anew whole: one stretch of bytes rather than many small ones.
        const size_t first = next;
        Segments piece;
        // The first old byte not yet emitted; a field that starts before it overlaps the previous
        // one.
        int64_t at = p.begin;
        for (; next < fields.size() && fields[next].at < p.end; ++next) {
            const Field& f = fields[next];
            if (f.at < at || f.at + f.width > p.end)
                return refused("the field at " + hex8(f.at) + " crosses the start of another structure");
            int64_t value = 0;
            if (f.pointer) {
                int64_t target = 0, base = 0;
                if (!place(f.pointer->target, target) || !place(f.pointer->base, base))
                    return refused("the position field at " + hex8(f.at) + " leads into a structure that changes");
                // Both ends are moved, so a field changes only when they move differently: base
                // 0x100 and target 0x180 give 0x80, and 0xB0 once the target alone moves by 0x30.
                value = target - base;
            } else {
                value = f.newSize;
            }
            // Positions of 4 bytes wrap as the file's 32-bit positions do.
            const bool fits = f.width == 2 ? value >= 0 && value <= 0xFFFF : value <= int64_t{0xFFFFFFFF};
            if (!fits)
                return refused("the field at " + hex8(f.at) + " cannot hold " + hex8(value) + ": it has " +
                               std::to_string(8 * f.width) + " bits");
            appendRange(piece, at, f.at - at);
            appendValue(piece, mode, static_cast<uint32_t>(value), f.width);
            at = f.at + f.width;
        }
        appendRange(piece, at, p.end - at);
        if (next > first && p.end - p.begin <= kWholeRead) {
            std::vector<uint8_t> bytes(static_cast<size_t>(p.end - p.begin));
            in.seek(p.begin);
            if (in.read(bytes.data(), bytes.size()) != bytes.size()) return refused("the file ends inside the container");
            size_t offset = 0;
            for (const Segment& s : piece) {
                // The new fields are laid over the old bytes. `offset` advances over ranges too,
                // so it stays the position inside the piece; fields keep their width, so the sizes
                // agree.
                if (s.source < 0) std::copy(s.bytes.begin(), s.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
                offset += static_cast<size_t>(s.size);
            }
            appendBytes(out, bytes.data(), bytes.size());
        } else {
            appendSegments(out, piece);
        }
    }
    // Set only here, after every point that can refuse.
    r.ok = true;
    return r;
}

bool writeSegments(InputStream& in, const Segments& segments, OutputFile& out, const ProgressFn& progress) {
    const int64_t total = segmentsSize(segments);
    int64_t done = 0;
    for (const Segment& s : segments) {
        if (s.source < 0) {
            if (!out.write(s.bytes.data(), s.bytes.size())) return false;
        } else {
            // A range past the stream's end fails before any of it is copied.
            if (s.source + s.size > in.size()) return false;
            if (!copyBlock(EndianMode::Little, in, s.source, s.size, out)) return false;
        }
        done += s.size;
        // Reported once per segment, so a single long range advances in one step.
        if (progress) progress(done, total);
    }
    return out.ok();
}

// Compares just the bytes the segments cover; that the file goes on after them is not reported.
std::string differenceFromFile(InputStream& in, const Segments& segments, int64_t at) {
    std::vector<uint8_t> mine(1 << 16), theirs(1 << 16);
    int64_t position = at;
    for (const Segment& s : segments) {
        // Skipped without reading, which makes comparing an almost unchanged file cheap. A held
        // segment has source -1 and does not match a position in the file.
        if (s.source == position) {  // the same bytes in the same place
            position += s.size;
            continue;
        }
        for (int64_t done = 0; done < s.size;) {
            const size_t n = static_cast<size_t>(std::min<int64_t>(s.size - done, static_cast<int64_t>(mine.size())));
            if (s.source >= 0) {
                // Both sides come from one stream, so each read must seek first.
                in.seek(s.source + done);
                if (in.read(mine.data(), n) != n) return "the bytes from " + hex8(s.source + done) + " cannot be read";
            } else {
                std::memcpy(mine.data(), s.bytes.data() + done, n);
            }
            in.seek(position);
            if (in.read(theirs.data(), n) != n) return "the result is longer than the file (" + hex8(position) + ")";
            // Bounded by n, since the rest of the buffers may hold bytes of an earlier round.
            const auto diff = std::mismatch(mine.begin(), mine.begin() + static_cast<std::ptrdiff_t>(n), theirs.begin());
            if (diff.first != mine.begin() + static_cast<std::ptrdiff_t>(n))
                return "the byte at " + hex8(position + (diff.first - mine.begin())) + " differs";
            done += static_cast<int64_t>(n);
            position += static_cast<int64_t>(n);
        }
    }
    return {};
}

}  // namespace tavox
