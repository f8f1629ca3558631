#pragma once
// The tree readers of every format the program knows, and the layouts of
// the containers they list.

#include <cstdint>
#include <map>
#include <optional>

#include "assets/container_viewer.h"
#include "assets/layout.h"
#include "formats/json_writer.h"

namespace tavox {

// Containers, models, meshes, material files and materials.
TreeReaders formatTreeReaders();

// The whole layout of the container of `kind` (EMB, EMO, EMG or EMM) at
// `offset`, of `size` bytes; nothing for other kinds.
std::optional<ContainerLayout> containerLayoutOf(EndianMode mode, InputStream& in, BlockKind kind, int64_t offset,
                                                 int64_t size, size_t budget);

// The layouts of the containers of one listed file, item by item, for
// `tavox tree --layout`. Ask in tree order (depth-first): a model's part
// takes its extent from the model's layout (its true bytes, not the 8 bytes
// more the tree lists the last part with). Every layout of the file draws
// on one budget of structures, a quarter of the file's size (at least
// kMinItemLimit), which a valid file never uses up: a file whose blocks
// point at the same bytes over and over costs what that budget allows, and
// the layouts past it say that they stopped.
class FileLayouts {
public:
    // `in` is the listed file, open for the lifetime of this object.
    FileLayouts(EndianMode mode, InputStream& in);
    // The layout of the item's block when it is a container.
    std::optional<ContainerLayout> layoutOf(const TreeItem& item);

private:
    EndianMode mode_;
    InputStream& in_;
    size_t budget_;
    // The true size of each model part not asked for yet, by its item.
    std::map<const TreeItem*, int64_t> partSizes_;
};

// {"offset", "size", "complete", "problem" (null when complete), "spans":
// [{"offset", "size", "what", "kind", "index", "subindex", "outside"}],
// "gaps": [{"offset", "size"}], "pointers": [{"at", "width", "base", "target"}]}.
void writeLayoutJson(JsonWriter& j, const ContainerLayout& layout);

}  // namespace tavox
