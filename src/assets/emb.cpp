// The tree listing of EMB containers: one child per entry, named after it.
#include "assets/container_viewer.h"
#include "assets/emb_layout.h"

namespace tavox {

namespace {

// The entries are parsed in windows of this many as the listing reaches
// them: a container listed again and again (every entry of another
// container may point at it) costs what it lists, not the size of its table
// each time, and containers nested as deep as the tree goes hold one window
// each.
constexpr size_t kWindow = 256;

}  // namespace

void listEmb(BlockListing& listing) {
    LayoutLimits window{0, kWindow, false};
    bool namesGoOn = true;
    for (;;) {
        const EmbLayout emb = parseEmbLayout(listing.mode, listing.in, listing.block.offset, listing.block.size,
                                             window, namesGoOn);
        for (const EmbEntryLayout& e : emb.entries) {
            TreeItem* child = listing.addBlockAt(e.data, e.dataSize);
            if (!child) return;
            if (e.nameOffset != 0) {
                child->block()->name = e.nameText;
                child->setCaption(child->caption() + " (" + e.nameText + ")");
            }
        }
        window.first = emb.first + emb.entries.size();
        namesGoOn = emb.namesGoOn;
        if (emb.entries.empty() || window.first >= emb.count) return;
    }
}

}  // namespace tavox
