/*
 * Serves parts of a block through a small cache of pages and prepares what a hex listing shows.
 * read() walks the pages a request touches; page() finds each in the cache or loads it over the
 * least recently used one, guided by a clock that every lookup advances. The listing helpers keep
 * no state, but childAt relies on the order that childRanges produces.
 */
#include "formats/block_pages.h"

#include <algorithm>
#include <cstdio>

#include "assets/input_stream.h"

namespace tavox {

// A negative size becomes 0, so read() then returns nothing.
BlockPages::BlockPages(std::string path, int64_t offset, int64_t size)
    : path_(std::move(path)), offset_(offset), size_(std::max<int64_t>(0, size)), pages_(kCachedPages) {}

const BlockPages::Page* BlockPages::page(int64_t index) {
    ++clock_;
    for (Page& p : pages_)
        if (p.index == index) {
            p.lastUse = clock_;
            return &p;
        }
    // Unused slots have lastUse 0 and are therefore filled before any loaded page is replaced.
    Page& slot = *std::min_element(pages_.begin(), pages_.end(),
                                   [](const Page& a, const Page& b) { return a.lastUse < b.lastUse; });
    slot.index = index;
    slot.lastUse = clock_;
    const int64_t start = index * static_cast<int64_t>(kPageSize);
    // The last page is cut at the block's end: with 100000 bytes, page 1 starts at 65536 and wants
    // 34464. The caller must keep the start inside the block.
    const size_t want = static_cast<size_t>(std::min<int64_t>(kPageSize, size_ - start));
    slot.bytes.resize(want);
    InputStream in;
    size_t got = 0;
    if (in.open(path_) && offset_ + start >= 0 && in.seek(offset_ + start)) got = in.read(slot.bytes.data(), want);
    slot.bytes.resize(got);
    bytesRead_ += static_cast<int64_t>(got);
    return &slot;
}

size_t BlockPages::read(int64_t at, uint8_t* out, size_t n) {
    size_t copied = 0;
    while (copied < n && at < size_ && at >= 0) {
        const int64_t index = at / static_cast<int64_t>(kPageSize);
        // Valid only until the next call of page(), which may reuse the slot. For 16 bytes at
        // 65530, this loop copies 6 from page 0 and 10 from page 1.
        const Page* p = page(index);
        const size_t inPage = static_cast<size_t>(at - index * static_cast<int64_t>(kPageSize));
        if (inPage >= p->bytes.size()) break;  // the file ends here
        const size_t take = std::min(n - copied, p->bytes.size() - inPage);
        std::copy_n(p->bytes.data() + inPage, take, out + copied);
        copied += take;
        at += static_cast<int64_t>(take);
        if (p->bytes.size() < kPageSize && inPage + take >= p->bytes.size()) break;
    }
    return copied;
}

std::string hexRowText(int64_t address, const uint8_t* bytes, size_t n) {
    n = std::min<size_t>(n, 16);
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%08llX  ", static_cast<unsigned long long>(address));
    std::string row = buffer;
    for (size_t i = 0; i < 16; ++i) {
        if (i < n) {
            std::snprintf(buffer, sizeof buffer, "%02X ", bytes[i]);
            row += buffer;
        } else {
            row += "   ";
        }
        if (i == 7) row += ' ';
    }
    row += ' ';
    for (size_t i = 0; i < n; ++i) row += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
    return row;
}

std::vector<ChildRange> childRanges(const AssetBlock& block) {
    std::vector<ChildRange> ranges;
    for (size_t i = 0; i < block.children.size(); ++i) {
        const AssetBlock* child = block.children[i].get();
        if (!child || child->path != block.path) continue;
        // Clips to the parent: a child at 90 of size 30 in a parent at 100 of size 50 becomes 0 to
        // 20.
        const int64_t begin = std::max<int64_t>(child->offset - block.offset, 0);
        const int64_t end = std::min<int64_t>(child->offset - block.offset + std::max<int64_t>(child->size, 0), block.size);
        if (begin >= end) continue;
        std::string caption = child->typeTag;
        if (!child->name.empty()) caption += " (" + child->name + ")";
        ranges.push_back({begin, end, std::move(caption), i});
    }
    std::stable_sort(ranges.begin(), ranges.end(), [](const ChildRange& a, const ChildRange& b) { return a.begin < b.begin; });
    return ranges;
}

const ChildRange* childAt(const std::vector<ChildRange>& ranges, int64_t at) {
    // Needs ranges sorted by start. With 0 to 100 and 10 to 20, position 50 finds the second
    // range, which has ended, and yields null.
    auto next = std::upper_bound(ranges.begin(), ranges.end(), at,
                                 [](int64_t value, const ChildRange& r) { return value < r.begin; });
    if (next == ranges.begin()) return nullptr;
    --next;
    return at < next->end ? &*next : nullptr;
}

}  // namespace tavox
