/*
 * Describes the new content of a file as Segments, in which ranges of the old file stand beside
 * replaced bytes, and writes it out. Replacing a block walks down from the root to the target,
 * keeping each container's layout, then lays them out again from the innermost outwards. The
 * rebuild without a change recurses from the root and finishes children before their parent. Both
 * ask layoutRefusal about a layout before following its entries, and pass problems up as text.
 * Ranges refer to the source stream, so it must stay open and unchanged until the segments are
 * written.
 */
#include "commands/repack.h"

#include <functional>
#include <limits>

#include "assets/container_viewer.h"
#include "assets/edits.h"
#include "commands/tree_readers.h"

namespace tavox {

namespace {

constexpr size_t kWhole = std::numeric_limits<size_t>::max();

FileRebuild refused(std::string why) {
    FileRebuild r;
    r.problem = std::move(why);
    return r;
}

// Names a block for messages: type "EMO" and name "body" give "EMO body", one of them alone stands
// by itself, and with neither it is "the block".
std::string label(const AssetBlock& b) {
    if (b.name.empty()) return b.typeTag.empty() ? std::string("the block") : b.typeTag;
    return b.typeTag.empty() ? b.name : b.typeTag + " " + b.name;
}

// The entry of the container that starts at `offset` (the larger of two
// that start there).
const LayoutSpan* entryAt(const ContainerLayout& layout, int64_t offset) {
    // With spans of 0 and 128 bytes both at offset 64, the one of 128 is returned. The pointer
    // refers into `layout`, and is null when no entry starts there.
    const LayoutSpan* found = nullptr;
    for (const LayoutSpan& s : layout.spans)
        if (isEntrySpan(s.kind) && s.offset == offset && (!found || s.size > found->size)) found = &s;
    return found;
}

// Moves the stream and does not put its position back, so callers must seek before their own next
// read.
BlockKind kindAt(EndianMode mode, InputStream& in, int64_t offset) {
    unsigned char magic[4] = {0, 0, 0, 0};
    in.seek(offset);
    readBytes(mode, in, magic, 4);
    return blockTypeOfMagic(magic).kind;
}

struct Rebuilder {
    EndianMode mode;
    InputStream& in;

    // The container of `kind` at `offset` rebuilt, its entries that are
    // containers too rebuilt first.
    FileRebuild rebuild(BlockKind kind, int64_t offset, int64_t size, int depth, const std::string& where) {
        FileRebuild r;
        // A kind without entries ends the recursion: it is kept as one range of the source.
        if (!holdsEntries(kind)) {
            appendRange(r.bytes, offset, size);
            r.ok = true;
            return r;
        }
        // The root has depth 0, so a container at exactly kMaxDepth is still rebuilt and the next
        // one down is refused.
        if (depth > ContainerViewer::kMaxDepth) return refused(where + ": containers nest deeper than any file has");
        const std::optional<ContainerLayout> layout = containerLayoutOf(mode, in, kind, offset, size, kWhole);
        // Checked before the entries are followed: entries that point back at
        // their own container (and so overlap it) are never followed.
        if (const std::string why = layoutRefusal(*layout); !why.empty()) return refused(where + ": " + why);
        std::vector<RelayoutChange> changes;
        for (const LayoutSpan& s : layout->spans) {
            // An entry shorter than the 4 bytes of a magic cannot be told to be a container, so it
            // is not followed.
            if (!isEntrySpan(s.kind) || s.size < 4) continue;
            const BlockKind childKind = kindAt(mode, in, s.offset);
            if (!holdsEntries(childKind)) continue;
            FileRebuild child = rebuild(childKind, s.offset, s.size, depth + 1, where + ", " + spanText(s));
            // Passed up untouched, because `where` already names every container from the root to
            // the one that refused.
            if (!child.ok) return child;
            changes.push_back({s.offset, std::move(child.bytes)});
        }
        // Changes are keyed by the entries' old offsets and list only the nested containers. Even
        // with none, the container is laid out anew rather than copied as a range, so the result
        // does test its layout.
        Relayout laid = relayoutContainer(mode, in, *layout, std::move(changes));
        if (!laid.ok) return refused(where + ": " + laid.problem);
        r.bytes = std::move(laid.bytes);
        r.ok = true;
        return r;
    }
};

}  // namespace

bool holdsEntries(BlockKind kind) { return kind == BlockKind::Emb || kind == BlockKind::Emo; }

std::vector<const AssetBlock*> blockChain(const AssetBlock& file, const AssetBlock& target) {
    std::vector<const AssetBlock*> chain;
    // Depth first: a block is pushed on the way in and popped when nothing under it matches, so on
    // success the chain holds just the path to the first match. The pointers belong to the tree of
    // `file` and last no longer than it.
    const std::function<bool(const AssetBlock&)> find = [&](const AssetBlock& b) {
        chain.push_back(&b);
        if (b.offset == target.offset && b.size == target.size && b.kind() == target.kind()) return true;
        for (const auto& child : b.children)
            if (child && find(*child)) return true;
        chain.pop_back();
        return false;
    };
    for (const auto& root : file.children)
        if (root && find(*root)) return chain;
    return {};
}

FileRebuild replaceInFile(EndianMode mode, InputStream& in, const AssetBlock& file, const AssetBlock& target,
                          Segments replacement) {
    const std::vector<const AssetBlock*> chain = blockChain(file, target);
    if (chain.empty()) return refused(label(target) + " is not in the file's tree");
    // The containers from the root down, each with its true extent.
    struct Level {
        const AssetBlock* block;
        ContainerLayout layout;
        int64_t child;  // where the entry on the way down starts
    };
    std::vector<Level> levels;
    int64_t offset = chain[0]->offset, size = chain[0]->size;
    // Stops before the target, which is replaced whole and needs no layout. A target that is the
    // root itself gives a chain of one and no levels.
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        const AssetBlock& container = *chain[i];
        if (!holdsEntries(container.kind()))
            return refused(label(*chain.back()) + " lies in " + label(container) +
                           ", whose blocks cannot change size: only the entries of EMB containers and the parts of "
                           "EMO models can");
        std::optional<ContainerLayout> layout = containerLayoutOf(mode, in, container.kind(), offset, size, kWhole);
        if (const std::string why = layoutRefusal(*layout); !why.empty())
            return refused(label(container) + ": " + why);
        const LayoutSpan* entry = entryAt(*layout, chain[i + 1]->offset);
        if (!entry) return refused(label(*chain[i + 1]) + " is not an entry of " + label(container));
        levels.push_back({&container, std::move(*layout), entry->offset});
        // From here down the extent comes from the container's layout, not from the size listed in
        // the tree.
        offset = entry->offset;
        size = entry->size;
    }
    Segments bytes = std::move(replacement);
    // Innermost first, since each container's new bytes are the replacement its parent needs. With
    // two levels, i takes 1 and then 0; testing before the decrement keeps the unsigned index from
    // wrapping.
    for (size_t i = levels.size(); i-- > 0;) {
        Relayout laid = relayoutContainer(mode, in, levels[i].layout, {{levels[i].child, std::move(bytes)}});
        if (!laid.ok) return refused(label(*levels[i].block) + ": " + laid.problem);
        bytes = std::move(laid.bytes);
    }
    FileRebuild r;
    appendRange(r.bytes, 0, chain[0]->offset);
    appendSegments(r.bytes, std::move(bytes));
    // Uses the root's old extent, as ranges count in the source: a root of 1000 bytes at 0 in a
    // file of 1010 keeps the 10 bytes from 1000 on.
    const int64_t rootEnd = chain[0]->offset + chain[0]->size;
    appendRange(r.bytes, rootEnd, in.size() - rootEnd);
    r.ok = true;
    return r;
}

CommandResult rewriteWithBlock(EndianMode mode, const AssetBlock& file, const AssetBlock& block, Segments bytes,
                               const ProgressFn& progress) {
    try {
        Rewrite rewrite(block.path);
        rewrite.begin();
        // The ranges made here are copied from the same rewrite.source() below, so the rewrite
        // must not be committed or abandoned in between.
        const FileRebuild rebuilt = replaceInFile(mode, rewrite.source(), file, block, std::move(bytes));
        if (!rebuilt.ok) {
            rewrite.abandon();
            return CommandResult::failed(std::string(kUnableToRelayout) + ": " + rebuilt.problem, block.path);
        }
        if (!writeSegments(rewrite.source(), rebuilt.bytes, rewrite.out(), progress)) {
            rewrite.abandon();
            return CommandResult::failed(kUnableToWrite, block.path);
        }
        rewrite.commit();
    } catch (const Edition::Exception& e) {
        return CommandResult::failed(e.what(), e.path());
    }
    return CommandResult::done({block.path});
}

FileRebuild relayoutFile(EndianMode mode, InputStream& in) {
    Rebuilder rebuilder{mode, in};
    const BlockKind root = kindAt(mode, in, 0);
    const std::string_view tag = typeTagOf(root);
    // A root kind that holds no entries comes back as a single range over the file, with ok set.
    return rebuilder.rebuild(root, 0, in.size(), 0, tag.empty() ? std::string("the file") : std::string(tag));
}

}  // namespace tavox
