#pragma once
// A block's bytes read a page at a time, for a view that shows them as they
// scroll: a large block is never read whole. The file is opened for each
// page that is not cached, and only the pages that are looked at are read.
//
// Also the text of a hex listing row and the ranges of a block's children,
// which the listing tints.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "assets/asset_block.h"

namespace tavox {

class BlockPages {
public:
    static constexpr size_t kPageSize = 64 * 1024;
    static constexpr size_t kCachedPages = 4;

    BlockPages(std::string path, int64_t offset, int64_t size);

    int64_t size() const { return size_; }
    // Copies up to n bytes from position `at` of the block; returns how many
    // were available (fewer where the block or the file ends, 0 when the
    // file cannot be read).
    size_t read(int64_t at, uint8_t* out, size_t n);
    // Bytes read from the disk so far.
    int64_t bytesRead() const { return bytesRead_; }

private:
    struct Page {
        int64_t index = -1;
        std::vector<uint8_t> bytes;  // shorter than a page where the block or the file ends
        uint64_t lastUse = 0;
    };
    const Page* page(int64_t index);

    std::string path_;
    int64_t offset_;
    int64_t size_;
    std::vector<Page> pages_;
    uint64_t clock_ = 0;
    int64_t bytesRead_ = 0;
};

// One row of a hex listing of `n` (at most 16) bytes at `address`: eight
// hex digits, two blanks, the bytes as hex pairs (an extra blank after the
// eighth), two blanks, and the bytes as text (printable ASCII, else '.').
// A short row is padded so that its text column lines up.
std::string hexRowText(int64_t address, const uint8_t* bytes, size_t n);

// A child block's range inside its parent, with the caption its item shows.
struct ChildRange {
    int64_t begin;  // from the start of the parent
    int64_t end;
    std::string caption;
    size_t index;   // the child's number, for choosing its tint
};
// The children of `block` that lie (at least in part) inside it, clipped to
// it, sorted by start.
std::vector<ChildRange> childRanges(const AssetBlock& block);
// The child that covers position `at` of the parent, or null. Where ranges
// overlap, the last one to start at or before `at` decides.
const ChildRange* childAt(const std::vector<ChildRange>& ranges, int64_t at);

}  // namespace tavox
