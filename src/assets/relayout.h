#pragma once
// Re-laying out a container when some of its entries (or parts) change size.
//
// The container is rebuilt from its layout (layout.h): every structure keeps
// its order; the changed ones take their new bytes, everything after them
// moves, and every field that holds a position (a pointer) is written anew
// from where its target and its base now lie. Bytes no structure claims
// travel unchanged with the structure before them, except zero bytes right
// after a changed structure, which are its padding and are made anew.
// The container keeps the alignment its entries had: the largest power of
// two, up to 64 KiB, that divides every entry's position counted from the
// container's start; everything after a changed entry moves by a multiple
// of it, the padding being zero bytes.
//
// Nothing here writes: the result is the container's new bytes as a list of
// segments (ranges of the original file and bytes held here), which a
// caller writes out (writeSegments) or compares with the file (sameAsFile).
// A re-layout without a change gives the container's bytes exactly.
//
// Refused, with a message that says why: a layout the parse could not
// follow to its end, structures that overlap (two slots pointing at the
// same bytes among them), a structure outside its container, a position
// that no longer fits its field, a change of something that is not an
// entry of the container.

#include <cstdint>
#include <string>
#include <vector>

#include "assets/byte_order.h"
#include "assets/inflate.h"
#include "assets/layout.h"
#include "assets/output_file.h"

namespace tavox {

// A stretch of new bytes: `size` bytes of the original file from `source`,
// or, when `source` is -1, the bytes held in `bytes`.
struct Segment {
    int64_t source = -1;
    int64_t size = 0;
    std::vector<uint8_t> bytes;
};
using Segments = std::vector<Segment>;

int64_t segmentsSize(const Segments& segments);
// Appends a range of the original file (joined to the previous one when it
// follows it), or bytes.
void appendRange(Segments& segments, int64_t source, int64_t size);
void appendBytes(Segments& segments, const uint8_t* data, size_t size);
void appendSegments(Segments& segments, const Segments& more);
// The same without copying: bytes of their own are moved over.
void appendSegments(Segments& segments, Segments&& more);
// Bytes of their own taken over whole, without a copy.
void appendBytes(Segments& segments, std::vector<uint8_t>&& bytes);

// One changed entry: the movable structure that starts at `offset`
// (an EMB entry's data, an EMO part) and its new bytes.
struct RelayoutChange {
    int64_t offset = 0;
    Segments bytes;
};

struct Relayout {
    bool ok = false;
    std::string problem;  // why not
    Segments bytes;       // the container's new bytes
    uint32_t alignment = 1;
};

// The kinds of structure that hold a container's entries and move with them.
bool isEntrySpan(SpanKind kind);

// Why the container of `layout` cannot be re-laid out at all (its layout
// cannot be followed to its end, a structure lies outside it, structures
// overlap), or empty.
std::string layoutRefusal(const ContainerLayout& layout);

// Rebuilds the container of `layout` (a whole parse of `in` in `mode`) with
// the changes (their bytes are moved into the result).
Relayout relayoutContainer(EndianMode mode, InputStream& in, const ContainerLayout& layout,
                           std::vector<RelayoutChange> changes);

// Writes the segments (ranges read from `in`) to `out`; false when a read
// came short or a write failed.
bool writeSegments(InputStream& in, const Segments& segments, OutputFile& out, const ProgressFn& progress = {});
// Whether the segments, laid from position `at`, give exactly the bytes the
// file has there. Empty when they do; else where they first differ.
std::string differenceFromFile(InputStream& in, const Segments& segments, int64_t at);

}  // namespace tavox
