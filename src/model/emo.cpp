#include "model/emo.h"

#include "model/emo_layout.h"

namespace tavox {

namespace {

// The part table is parsed in windows of this many parts as the listing
// reaches them: a model listed many times costs what it lists, not its
// whole table each time.
constexpr size_t kWindow = 256;

}  // namespace

void readEmoPartPositions(EndianMode mode, InputStream& in, int64_t blockStart, std::vector<int64_t>& positions) {
    const EmoLayout emo = parseEmoLayout(mode, in, blockStart, 0, {0, SIZE_MAX, false});
    for (const EmoPartLayout& part : emo.parts) positions.push_back(part.start);
}

void listEmoParts(BlockListing& listing) {
    LayoutLimits window{0, kWindow, false};
    for (;;) {
        const EmoLayout emo = parseEmoLayout(listing.mode, listing.in, listing.block.offset, listing.block.size, window);
        for (const EmoPartLayout& part : emo.parts)
            if (!listing.addBlockAt(part.start, part.listedSize)) return;
        window.first = emo.first + emo.parts.size();
        if (emo.parts.empty() || window.first >= emo.count) return;
    }
}

}  // namespace tavox
