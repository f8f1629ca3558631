#pragma once
// One typed byte range of an open file, as listed in the block tree.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/block_kind.h"

namespace tavox {

struct AssetBlock {
    // The file name for a file and for the block at its start, a container
    // entry's name, a material's name or a material value's text; else empty.
    std::string name;
    // "File", a four-byte magic up to its first NUL ("#EMB", "#EMO", ...),
    // "DDS", "Shader", "Material" or "MaterialValue".
    std::string typeTag;
    int64_t offset = 0;  // first byte in the file
    int64_t size = 0;    // length in bytes
    // The blocks of the sub-items, in the order they were added. Shared with
    // the tree items that stand for them.
    std::vector<std::shared_ptr<AssetBlock>> children;
    // The file the block lies in, exactly as it was opened.
    std::string path;
    // The kind the tree recognised the block as, stored with its type tag
    // when the tree creates it. A block put together by hand (a command's
    // own block, a test's) may set only the type tag.
    std::optional<BlockKind> recognisedKind = std::nullopt;

    // What the block is: the recognised kind, else the one its type tag names.
    BlockKind kind() const { return recognisedKind ? *recognisedKind : kindOf(typeTag); }
};

// The part of a path after its last separator.
std::string fileNameOf(const std::string& path);

}  // namespace tavox
