#pragma once
// The tree of open files and their blocks.
//
// Every open file is a top-level item captioned with its path, holding a
// "File" block; below it the block at the start of the file, and below that
// whatever the format's tree reader lists (container entries, model parts,
// materials, ...). This is a plain model: the application's tree widget
// mirrors it through TreeObserver.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "assets/asset_block.h"
#include "assets/byte_order.h"

namespace tavox {

class ContainerViewer;

class TreeItem {
public:
    const std::string& caption() const { return caption_; }
    void setCaption(std::string caption) { caption_ = std::move(caption); }
    TreeItem* parent() const { return parent_; }
    const std::vector<std::unique_ptr<TreeItem>>& children() const { return children_; }
    // The item's block; null for an item whose block was removed.
    const std::shared_ptr<AssetBlock>& block() const { return block_; }

private:
    friend class ContainerViewer;
    std::string caption_;
    TreeItem* parent_ = nullptr;
    std::vector<std::unique_ptr<TreeItem>> children_;
    std::shared_ptr<AssetBlock> block_;
};

// What a format's tree reader is given: the block being added (offset,
// size and path set, children empty) with its item, and the listing it adds
// to. The reader may rename the block, change the item's caption and add
// children, which are listed in their turn.
struct BlockListing {
    ContainerViewer& tree;
    EndianMode mode;
    InputStream& in;
    TreeItem* item;
    AssetBlock& block;

    // A child whose kind is read from its first four bytes; null once the
    // file's item limit is reached.
    TreeItem* addBlockAt(int64_t offset, int64_t size);
    // A child of a kind that is not read from its bytes (a material, a material value).
    TreeItem* addBlock(BlockKind kind, int64_t offset, int64_t size);
    // See ContainerViewer::spendItems.
    bool spendItems(size_t n);
    // How many more items the file may list.
    size_t itemsLeft() const;
};

// A format's tree reader: lists the children of a block being added.
using TreeReader = std::function<void(BlockListing& listing)>;

// The tree readers by kind of block; a kind without one is listed as a leaf.
struct TreeReaders {
    TreeReader emb;
    TreeReader emo;
    TreeReader emg;
    TreeReader emm;
    TreeReader material;

    // The reader of a kind, or null.
    const TreeReader* readerFor(BlockKind kind) const;
};
// The readers of the containers alone (EMB); the program's full table is
// formatTreeReaders() in the commands library.
TreeReaders containerTreeReaders();

// Told about whole files coming and going (captions are final by then).
class TreeObserver {
public:
    virtual ~TreeObserver() = default;
    virtual void topLevelAdded(TreeItem* item) = 0;
    // Called before the item and its subtree are deleted.
    virtual void topLevelRemoving(TreeItem* item) = 0;
    // A file listed again takes the place of its old listing: called with
    // both before the old one is deleted. `fresh` is complete.
    virtual void topLevelReplacing(TreeItem* old, TreeItem* fresh) {
        topLevelRemoving(old);
        topLevelAdded(fresh);
    }
};

class ContainerViewer {
public:
    // Limits that keep a damaged or hostile file from making the listing
    // unbounded. Every real block takes at least 16 bytes of its file (an
    // entry slot and its data, a material value), so a file of n bytes lists
    // at most max(4096, n / 16) items, and never more than a million; blocks
    // nest at most 64 deep.
    static constexpr size_t kMaxItemsPerFile = 1'000'000;
    static constexpr size_t kMinItemLimit = 4096;
    static constexpr int kBytesPerItem = 16;
    static constexpr int kMaxDepth = 64;

    explicit ContainerViewer(TreeReaders readers = containerTreeReaders());

    // The least number of items a file may list (kMinItemLimit unless set):
    // the fuzzer lowers it, since its small inputs would otherwise all be
    // allowed the same thousands of items and be listed slowly.
    void setMinItemLimit(size_t minimum) { minItemLimit_ = minimum; }
    void setObserver(TreeObserver* observer) { observer_ = observer; }
    // Called with every block as it is added, before its children are
    // listed, while `in` still holds the block's first bytes (what a check
    // of its header reads costs nothing more then). The hook may move the
    // stream.
    using BlockHook = std::function<void(const AssetBlock& block, InputStream& in)>;
    void setBlockHook(BlockHook hook) { blockHook_ = std::move(hook); }

    bool openFileIntoTree(EndianMode mode, const std::string& path);
    // Lists an already open stream as the file `path` (fuzzers list memory this way).
    bool openStreamIntoTree(EndianMode mode, const std::string& path, InputStream& in);

    // Reads four bytes at `offset` as the new block's kind and adds it.
    // Returns null once the per-file limits are reached.
    TreeItem* addBlockAt(EndianMode mode, InputStream& in, TreeItem* parentItem, AssetBlock* parentBlock,
                         int64_t offset, int64_t size, const std::string& path);
    // Adds a block of a kind that is not read from its bytes (a material, a
    // material value), tagged with the kind's type tag.
    TreeItem* addBlock(EndianMode mode, InputStream& in, TreeItem* parentItem, AssetBlock* parentBlock,
                       BlockKind kind, int64_t offset, int64_t size, const std::string& path);

    // Counts n things a reader lists inside an item rather than as items of
    // their own (the submesh names in a mesh's caption) against the same
    // per-file limit. False, with nothing counted, once they do not fit:
    // the reader stops listing them then.
    bool spendItems(size_t n);
    // How many more items the file being listed may list.
    size_t itemsLeft() const { return itemLimit_ - itemsThisFile_; }

    // The item's block, or null.
    std::shared_ptr<AssetBlock> blockForItem(const TreeItem* item) const;
    // Removes the file that the item belongs to (this copy only).
    void closeFile(TreeItem* item);
    void closeAll();
    // Removes every listed copy of the file.
    void removeFileByPath(const std::string& path);
    // Lists an open file again after it changed on the disk. The new listing
    // takes the place of the file's first copy, and the other copies go;
    // when the file can no longer be listed every copy goes and the result
    // is false. A file that is not open is listed as a new one.
    bool relistFile(EndianMode mode, const std::string& path);
    // Each top-level caption (an open file's path) to that file's "File" block.
    std::map<std::string, std::shared_ptr<AssetBlock>> openFilesMap() const;

    const std::vector<std::unique_ptr<TreeItem>>& topLevelItems() const { return topLevel_; }
    // The top-level item that `item` lies under (itself for a top-level item).
    static TreeItem* topLevelOf(TreeItem* item);
    // True when the last file listed hit the per-file limits.
    bool lastListingTruncated() const { return truncated_; }

private:
    // The top-level item of a file with its blocks, or null when the file
    // does not list.
    std::unique_ptr<TreeItem> listFile(EndianMode mode, const std::string& path, InputStream& in);
    TreeItem* addTypedBlock(EndianMode mode, InputStream& in, TreeItem* parentItem, AssetBlock* parentBlock,
                            BlockType type, int64_t offset, int64_t size, const std::string& path);
    void removeTopLevel(size_t index);

    TreeReaders readers_;
    TreeObserver* observer_ = nullptr;
    BlockHook blockHook_;
    std::vector<std::unique_ptr<TreeItem>> topLevel_;

    // State of the file being listed.
    size_t itemsThisFile_ = 0;
    size_t itemLimit_ = kMaxItemsPerFile;
    size_t minItemLimit_ = kMinItemLimit;
    bool truncated_ = false;
    struct Open {
        int64_t offset;
        BlockKind kind;
    };
    std::vector<Open> openReaders_;  // blocks whose tree reader is running, outermost first
};

// The EMB container's tree reader: one child per entry, named after it.
void listEmb(BlockListing& listing);

}  // namespace tavox
