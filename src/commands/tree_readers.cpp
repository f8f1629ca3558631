/*
 * Picks the layout parser that fits a block's kind and turns its result into one common container
 * layout, which can then be written as JSON. FileLayouts carries state from one item to the next:
 * the structure budget still left, and the part sizes learned from a model's layout. A model
 * therefore has to be asked for before its children, or they fall back on their listed sizes.
 */
#include "commands/tree_readers.h"

#include <algorithm>

#include "assets/emb_layout.h"
#include "model/emg.h"
#include "model/emg_layout.h"
#include "model/emm.h"
#include "model/emm_layout.h"
#include "model/emo.h"
#include "model/emo_layout.h"

namespace tavox {

TreeReaders formatTreeReaders() {
    TreeReaders readers = containerTreeReaders();
    readers.emo = listEmoParts;
    readers.emg = listEmg;
    readers.emm = listEmm;
    readers.material = listMaterial;
    return readers;
}

std::optional<ContainerLayout> containerLayoutOf(EndianMode mode, InputStream& in, BlockKind kind, int64_t offset,
                                                 int64_t size, size_t budget) {
    const LayoutLimits limits{0, budget, true};
    switch (kind) {
        case BlockKind::Emb: return containerLayout(parseEmbLayout(mode, in, offset, size, limits), in.size());
        case BlockKind::Emo: return containerLayout(parseEmoLayout(mode, in, offset, size, limits), in.size());
        case BlockKind::Emg: return containerLayout(parseEmgLayout(mode, in, offset, size, limits), in.size());
        case BlockKind::Emm: return containerLayout(parseEmmLayout(mode, in, offset, size, limits), in.size());
        default: return std::nullopt;
    }
}

FileLayouts::FileLayouts(EndianMode mode, InputStream& in)
    : mode_(mode), in_(in), budget_(std::max<size_t>(ContainerViewer::kMinItemLimit, static_cast<size_t>(in.size() / 4))) {}

// Blocks of other kinds return nothing and leave the budget as it was.
std::optional<ContainerLayout> FileLayouts::layoutOf(const TreeItem& item) {
    const auto& block = item.block();
    if (!block) return std::nullopt;
    int64_t size = block->size;
    // The entry is used once: asking again for the same part takes the listed block size.
    if (auto part = partSizes_.find(&item); part != partSizes_.end()) {
        size = part->second;
        partSizes_.erase(part);
    }
    std::optional<ContainerLayout> layout = containerLayoutOf(mode_, in_, block->kind(), block->offset, size, budget_);
    if (!layout) return layout;
    // What this layout read is taken off before the next one starts, so later containers get a
    // smaller limit.
    budget_ = LayoutStatus::left(budget_, layout->structuresRead);
    if (layout->kind == BlockKind::Emo) {
        // With a listed size of 508 for child 2 and an EmoPart span of index 2 and size 500, the
        // child's own call later parses 500 bytes. Keys are item addresses, so the tree must stay
        // alive and unchanged between the calls. The index check skips spans that have no listed
        // child.
        for (const LayoutSpan& s : layout->spans)
            if (s.kind == SpanKind::EmoPart && s.index < item.children().size())
                partSizes_[item.children()[s.index].get()] = s.size;
    }
    return layout;
}

void writeLayoutJson(JsonWriter& j, const ContainerLayout& layout) {
    // An array member of one object per item.
    auto objects = [&j](std::string_view key, const auto& items, const auto& writeMembers) {
        j.key(key);
        j.beginArray();
        for (const auto& item : items) {
            j.beginObject();
            writeMembers(item);
            j.endObject();
        }
        j.endArray();
    };
    j.beginObject();
    j.member("offset", layout.offset);
    j.member("size", layout.size);
    j.member("complete", layout.complete);
    // The key is written in both cases, so the object keeps the same members whether or not the
    // layout is complete.
    j.key("problem");
    if (layout.complete)
        j.null();
    else
        j.string(layout.problem);
    objects("spans", layout.spans, [&](const LayoutSpan& s) {
        j.member("offset", s.offset);
        j.member("size", s.size);
        j.member("what", spanText(s));
        j.member("kind", spanKindText(s.kind));
        j.member("index", s.index);
        j.member("subindex", s.subindex);
        j.member("outside", s.outside);
    });
    objects("gaps", layout.gaps(), [&](const LayoutGap& g) {
        j.member("offset", g.offset);
        j.member("size", g.size);
    });
    objects("pointers", layout.pointers, [&](const LayoutPointer& p) {
        j.member("at", p.at);
        j.member("width", static_cast<int>(p.width));
        j.member("base", p.base);
        j.member("target", p.target);
    });
    j.endObject();
}

}  // namespace tavox
