/*
 * Turns a block's material table into tree children, and a material into children captioned with
 * each parameter's name and hex digits. Both listings take positions from the layout parser and
 * stop as soon as the listing refuses a child. A single parameter can be read again from its file
 * later, by the same length rule and digit format.
 */
#include "model/emm.h"

#include "model/emm_layout.h"

namespace tavox {

namespace {

constexpr size_t kWindow = 256;

}  // namespace

size_t materialValueLength(const std::string& name) {
    // The size test comes first because size() - 2 would wrap round for shorter names; "_W" alone
    // already counts.
    const bool wide = name.size() >= 2 && name.compare(name.size() - 2, 2, "_W") == 0;
    return wide ? 4 : 8;
}

std::string hexDigits(const uint8_t* bytes, size_t n) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[bytes[i] >> 4];
        s += kDigits[bytes[i] & 15];
    }
    return s;
}

void listEmm(BlockListing& listing) {
    // The table is parsed in windows as the listing reaches them.
    LayoutLimits window{0, kWindow, false};
    for (;;) {
        const EmmLayout emm = parseEmmLayout(listing.mode, listing.in, listing.block.offset, listing.block.size, window);
        for (const EmmMaterialLayout& m : emm.materials)
            if (!listing.addBlock(BlockKind::Material, m.start, m.extent)) return;
        // Moves on by what was really parsed; the test for an empty window ends the loop even when
        // the count has not been reached.
        window.first = emm.first + emm.materials.size();
        if (emm.materials.empty() || window.first >= emm.count) return;
    }
}

void listMaterial(BlockListing& listing) {
    EmmMaterialLayout material;
    material.start = listing.block.offset;
    material.extent = listing.block.size;
    // One parameter more than may be listed is parsed, so that the listing
    // finds the limit reached.
    parseMaterial(listing.mode, listing.in, material, listing.itemsLeft() + 1);
    listing.block.name = material.name;
    listing.item->setCaption(listing.item->caption() + " (" + material.name + ")");
    for (const EmmParameterLayout& p : material.parameters) {
        const std::string caption = p.name + "=0x" + hexDigits(p.value, p.valueSize);
        TreeItem* child = listing.addBlock(BlockKind::MaterialValue, p.start, p.size());
        if (!child) break;
        child->setCaption(caption);
        child->block()->name = caption;
    }
}

bool readMaterialValue(EndianMode mode, const AssetBlock& block, std::string& name, std::string& text) {
    InputStream in;
    if (!in.open(block.path)) return false;
    in.seek(block.offset);
    name = readName32(mode, in);
    const size_t n = materialValueLength(name);
    uint8_t value[8] = {};
    readBytes(mode, in, value, n);
    // One check covers both reads: on failure name has already been overwritten, while text is
    // untouched.
    if (in.failed()) return false;
    text = "0x" + hexDigits(value, n);
    return true;
}

}  // namespace tavox
