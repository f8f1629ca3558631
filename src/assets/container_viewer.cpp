/*
 * Builds and maintains the tree of open files. Listing a file makes a top-level item and adds the
 * block at offset 0; addTypedBlock then runs the reader for that block's kind, which adds children
 * through BlockListing and so comes back to addTypedBlock. The recursion shares the item count,
 * the limit and the stack of running readers, which listFile resets for each file. The observer
 * hears of changes to top-level items only: after an addition, but before a removal or
 * replacement, while the old item still exists.
 */
#include "assets/container_viewer.h"

#include <algorithm>
#include <cstring>

namespace tavox {

std::string fileNameOf(const std::string& path) {
#if defined(_WIN32)
    // Windows paths may use either separator; elsewhere a backslash is an ordinary character of a
    // file name.
    size_t cut = path.find_last_of("\\/");
#else
    size_t cut = path.rfind('/');
#endif
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The result points into this table and may refer to an empty function, so a caller has to test
// both the pointer and the function before calling.
const TreeReader* TreeReaders::readerFor(BlockKind kind) const {
    switch (kind) {
        case BlockKind::Emb: return &emb;
        case BlockKind::Emo: return &emo;
        case BlockKind::Emg: return &emg;
        case BlockKind::Emm: return &emm;
        case BlockKind::Material: return &material;
        case BlockKind::Unknown:
        case BlockKind::File:
        case BlockKind::Ema:  // animation blocks are listed without children
        case BlockKind::Bcm:
        case BlockKind::Dds:
        case BlockKind::Shader:
        case BlockKind::MaterialValue: return nullptr;
    }
    return nullptr;
}

TreeReaders containerTreeReaders() {
    TreeReaders readers;
    readers.emb = listEmb;
    return readers;
}

// The child inherits the parent block's path, which keeps every block of a file tied to the path
// it was opened with.
TreeItem* BlockListing::addBlockAt(int64_t offset, int64_t size) {
    return tree.addBlockAt(mode, in, item, &block, offset, size, block.path);
}

TreeItem* BlockListing::addBlock(BlockKind kind, int64_t offset, int64_t size) {
    return tree.addBlock(mode, in, item, &block, kind, offset, size, block.path);
}

bool BlockListing::spendItems(size_t n) { return tree.spendItems(n); }

size_t BlockListing::itemsLeft() const { return tree.itemsLeft(); }

ContainerViewer::ContainerViewer(TreeReaders readers) : readers_(std::move(readers)) {}

bool ContainerViewer::openFileIntoTree(EndianMode mode, const std::string& path) {
    InputStream in;
    if (!in.open(path)) return false;
    return openStreamIntoTree(mode, path, in);
}

bool ContainerViewer::openStreamIntoTree(EndianMode mode, const std::string& path, InputStream& in) {
    std::unique_ptr<TreeItem> top = listFile(mode, path, in);
    // Nothing has been added to the open files at this point, so a failed listing leaves the tree
    // and the observer untouched.
    if (!top) return false;
    topLevel_.push_back(std::move(top));
    if (observer_) observer_->topLevelAdded(topLevel_.back().get());
    return true;
}

std::unique_ptr<TreeItem> ContainerViewer::listFile(EndianMode mode, const std::string& path, InputStream& in) {
    auto top = std::make_unique<TreeItem>();
    top->caption_ = path;
    auto fileBlock = std::make_shared<AssetBlock>();
    fileBlock->name = fileNameOf(path);
    fileBlock->typeTag = typeTagOf(BlockKind::File);
    fileBlock->recognisedKind = BlockKind::File;
    fileBlock->offset = 0;
    fileBlock->size = in.size();
    fileBlock->path = path;
    top->block_ = fileBlock;

    // The limit follows the file size: 160,000 bytes allow 10,000 items, while 1,000 bytes would
    // give 62 and are raised to the minimum, 4096 by default.
    itemsThisFile_ = 0;
    itemLimit_ = std::min(kMaxItemsPerFile,
                          std::max(minItemLimit_, static_cast<size_t>(in.size() / kBytesPerItem)));
    truncated_ = false;
    openReaders_.clear();
    if (!addBlockAt(mode, in, top.get(), fileBlock.get(), 0, in.size(), path)) return nullptr;
    return top;
}

bool ContainerViewer::relistFile(EndianMode mode, const std::string& path) {
    auto first = std::find_if(topLevel_.begin(), topLevel_.end(), [&](const auto& top) { return top->caption_ == path; });
    if (first == topLevel_.end()) return openFileIntoTree(mode, path);
    const size_t index = static_cast<size_t>(first - topLevel_.begin());
    InputStream in;
    // The new listing is completed before any old copy is touched, so the observer can be given
    // both.
    std::unique_ptr<TreeItem> fresh = in.open(path) ? listFile(mode, path, in) : nullptr;
    if (!fresh) {
        removeFileByPath(path);
        return false;
    }
    // Walking down from the end keeps the remaining indices valid while items are erased, and
    // index itself never shifts.
    for (size_t i = topLevel_.size(); i-- > index + 1;)
        if (topLevel_[i]->caption_ == path) removeTopLevel(i);
    if (observer_) observer_->topLevelReplacing(topLevel_[index].get(), fresh.get());
    topLevel_[index] = std::move(fresh);
    return true;
}

TreeItem* ContainerViewer::addBlockAt(EndianMode mode, InputStream& in, TreeItem* parentItem,
                                      AssetBlock* parentBlock, int64_t offset, int64_t size,
                                      const std::string& path) {
    // Bytes past the end of the file stay zero, so a block starting there gets an empty tag and
    // the unknown kind instead of stale data.
    unsigned char magic[4] = {0, 0, 0, 0};
    in.seek(offset);
    readBytes(mode, in, magic, 4);
    return addTypedBlock(mode, in, parentItem, parentBlock, blockTypeOfMagic(magic), offset, size, path);
}

TreeItem* ContainerViewer::addBlock(EndianMode mode, InputStream& in, TreeItem* parentItem, AssetBlock* parentBlock,
                                    BlockKind kind, int64_t offset, int64_t size, const std::string& path) {
    const std::string tag(typeTagOf(kind));
    return addTypedBlock(mode, in, parentItem, parentBlock, {kind, tag, tag}, offset, size, path);
}

TreeItem* ContainerViewer::addTypedBlock(EndianMode mode, InputStream& in, TreeItem* parentItem,
                                         AssetBlock* parentBlock, BlockType type, int64_t offset, int64_t size,
                                         const std::string& path) {
    if (itemsThisFile_ >= itemLimit_) {
        truncated_ = true;
        return nullptr;
    }
    // Counted before the reader runs, so that nested blocks see this one already spent.
    ++itemsThisFile_;

    auto owned = std::make_unique<TreeItem>();
    TreeItem* item = owned.get();
    item->caption_ = std::move(type.magicText);
    item->parent_ = parentItem;
    // The item joins its parent before its own children are listed; the raw pointer stays valid
    // because the vector moves only the owning pointers.
    if (parentItem) parentItem->children_.push_back(std::move(owned));

    auto block = std::make_shared<AssetBlock>();
    block->typeTag = std::move(type.typeTag);
    block->recognisedKind = type.kind;
    block->offset = offset;
    block->size = size;
    block->path = path;
    // While the stream still holds the block's first bytes.
    if (blockHook_) blockHook_(*block, in);

    const TreeReader* reader = readers_.readerFor(type.kind);
    if (reader && *reader) {
        // A block that contains itself (directly or through its entries)
        // is listed once; deeper nesting than any real file has is cut.
        bool cycle = std::any_of(openReaders_.begin(), openReaders_.end(),
                                 [&](const Open& o) { return o.offset == offset && o.kind == type.kind; });
        if (cycle || openReaders_.size() >= static_cast<size_t>(kMaxDepth)) {
            truncated_ = true;
        } else {
            openReaders_.push_back({offset, type.kind});
            // While the reader runs, the item has no block set yet; the reader has to use the
            // listing's block reference.
            BlockListing listing{*this, mode, in, item, *block};
            (*reader)(listing);
            openReaders_.pop_back();
        }
    }

    // Comes after the reader, so a name it set is kept. Otherwise the block directly under a file
    // takes the file's name, giving a caption such as "#EMO (a.emo)".
    if (block->name.empty() && parentBlock && parentBlock->kind() == BlockKind::File) {
        block->name = parentBlock->name;
        item->caption_ += " (" + block->name + ")";
    }
    if (parentBlock) parentBlock->children.push_back(block);
    item->block_ = block;
    return item;
}

bool ContainerViewer::spendItems(size_t n) {
    // Subtracting avoids the overflow that adding a huge n could cause. The difference can't wrap,
    // since the count never exceeds the limit.
    if (n > itemLimit_ - itemsThisFile_) {
        truncated_ = true;
        return false;
    }
    itemsThisFile_ += n;
    return true;
}

std::shared_ptr<AssetBlock> ContainerViewer::blockForItem(const TreeItem* item) const {
    return item ? item->block_ : nullptr;
}

TreeItem* ContainerViewer::topLevelOf(TreeItem* item) {
    while (item && item->parent_) item = item->parent_;
    return item;
}

void ContainerViewer::removeTopLevel(size_t index) {
    if (observer_) observer_->topLevelRemoving(topLevel_[index].get());
    topLevel_.erase(topLevel_.begin() + static_cast<std::ptrdiff_t>(index));
}

void ContainerViewer::closeFile(TreeItem* item) {
    if (!item || !item->block_) return;
    TreeItem* top = topLevelOf(item);
    for (size_t i = 0; i < topLevel_.size(); ++i) {
        // Compared by identity, not by path, so other listed copies of the same file stay open.
        if (topLevel_[i].get() == top) {
            removeTopLevel(i);
            return;
        }
    }
}

void ContainerViewer::closeAll() {
    while (!topLevel_.empty()) removeTopLevel(topLevel_.size() - 1);
}

void ContainerViewer::removeFileByPath(const std::string& path) {
    for (size_t i = topLevel_.size(); i-- > 0;) {
        if (topLevel_[i]->caption_ == path) removeTopLevel(i);
    }
}

std::map<std::string, std::shared_ptr<AssetBlock>> ContainerViewer::openFilesMap() const {
    std::map<std::string, std::shared_ptr<AssetBlock>> files;
    // When a file is listed more than once, emplace keeps the first copy's block. The map shares
    // ownership, so its blocks outlive a later close.
    for (const auto& top : topLevel_) files.emplace(top->caption_, top->block_);
    return files;
}

}  // namespace tavox
