#pragma once
// Where the structures of a container lie: its layout.
//
// Each container format (EMB here, EMO, EMG, EMM and the skeleton section in
// the model library) parses its bytes into a plain layout of its own first,
// with every structure it knows at its file position, and the tree lists
// the container from that layout. ContainerLayout is the one view of any of
// them: the structures as sorted spans, the fields that hold a position of
// another structure (pointers), whether the parse followed the container to
// its end and, from these, the bytes no known structure claims (gaps).
//
// A layout accounts for every byte of its container: the spans inside it and
// its gaps cover it exactly. Spans that do not lie wholly inside the
// container (an entry placed elsewhere in the file, a table that runs past
// the end) are kept, flagged `outside`, and take part in the gaps only with
// the part they have inside. The spans of a well-formed container do not
// overlap; those of a damaged one may (parts sharing their bytes, ...).
//
// Positions are absolute file positions, as in the tree. A parse only reads;
// it never writes.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "assets/block_kind.h"
#include "assets/byte_order.h"

namespace tavox {

// What a span holds. Kinds followed by "i" in their text are numbered by
// `index` (an entry, a part, a bone ...); a material parameter is numbered
// by its material (`index`) and its place in the material (`subindex`).
enum class SpanKind : uint8_t {
    // EMB containers
    EmbHeader,       // "header": magic, table offset and entry count
    EmbEntryTable,   // "entry table": 8 bytes per entry
    EmbNameTable,    // "name table": the name offsets read, up to and with the first 0
    EmbEntryData,    // "entry i": the entry's data
    EmbEntryName,    // "name i": the entry's name, up to its NUL, at most 32 bytes
    // EMO models
    EmoHeader,       // "header": 20 bytes
    EmoPartTable,    // "part table": count, 6 bytes, one offset per part
    EmoPart,         // "part i": from its start to the next structure or the model's end
    // Skeleton sections (in EMO models and EMA blocks)
    SkeletonHeader,  // "skeleton header": 36 bytes
    BoneTable,       // "bone table": 80 bytes per bone
    BoneNameTable,   // "bone name table": one offset per bone
    BoneName,        // "bone name i": up to and with its NUL
    ModelMatrix,     // "model matrix": 16 floats
    IkEntry,         // "IK entry i": the bytes the reader takes of it
    // EMG meshes
    EmgHeader,       // "mesh block header": magic and visibility, 16 bytes
    EmgMeshHeader,   // "mesh header": 32 bytes at R = start + 16
    EmgMeshFloats,   // "mesh floats": 12 floats
    TextureSetTable, // "texture set table": one offset per set
    TextureSet,      // "texture set i": count, u16, 12 bytes per texture record
    SubmeshTable,    // "submesh table": one offset per submesh
    Submesh,         // "submesh i": its 54-byte record
    SubmeshIndices,  // "submesh i indices"
    SubmeshBones,    // "submesh i bone table"
    VertexData,      // "vertex data"
    // EMM material files
    EmmHeader,       // "header": magic and table offset, 8 bytes
    MaterialTable,   // "material table": count, u16, one offset per material
    MaterialName,    // "material i name": 32 bytes
    MaterialParameter,  // "material i parameter j": 32-byte name and its 4- or 8-byte value
};

struct LayoutSpan {
    int64_t offset = 0;  // file position of the first byte
    int64_t size = 0;    // bytes; 0 for an empty table that a pointer still points at
    SpanKind kind = SpanKind::EmbHeader;
    uint32_t index = 0;
    uint32_t subindex = 0;
    bool outside = false;  // not wholly inside the container
};

// A field that holds the position of another structure: `width` bytes at
// `at`, counted from `base`; `target` is the position it gives (file
// positions are 32-bit: the sum wraps, see offsetPosition).
struct LayoutPointer {
    int64_t at = 0;
    uint8_t width = 4;
    int64_t base = 0;
    int64_t target = 0;
};

// A field that holds the size of a structure: `width` bytes at `at`, the
// size of the structure that starts at `of` (an EMB entry's data size).
struct LayoutSizeField {
    int64_t at = 0;
    uint8_t width = 4;
    int64_t of = 0;
};

// Bytes of the container that no span claims.
struct LayoutGap {
    int64_t offset = 0;
    int64_t size = 0;
};

// How much of a container one parse reads. The tree parses in windows: the
// structures it lists (`first` on, at most `budget` of them), leaving out
// what it does not show (`whole` false: skeleton sections, texture sets,
// material parameters inside a material file), so that a container listed
// again and again costs what the listing adds each time. A whole layout
// reads everything, each entry, part, bone name, IK entry, texture set,
// submesh, material and parameter counting one against `budget`; a parse
// that runs out of budget stops there and says so.
struct LayoutLimits {
    size_t first = 0;
    size_t budget = std::numeric_limits<size_t>::max();
    bool whole = true;
};

// Whether a parse followed its container to the end, and what it read.
struct LayoutStatus {
    // False when a structure lies outside the file or the container, a
    // count does not fit in the file, or the parse stopped early; `problem`
    // then says what (the first thing found).
    bool complete = true;
    std::string problem;
    // Structures counted against LayoutLimits::budget.
    size_t structuresRead = 0;

    void fail(std::string why);
    // How many of `wanted` structures may still be read within `budget`,
    // counted as read; when that is fewer than wanted the parse stops short
    // of the container's end, which it says naming `what` ("entries").
    size_t take(size_t wanted, size_t budget, std::string_view what);
    // The budget left to a parse of structures inside this one.
    static size_t left(size_t budget, size_t used) { return budget > used ? budget - used : 0; }
};

struct ContainerLayout : LayoutStatus {
    BlockKind kind = BlockKind::Unknown;
    int64_t offset = 0;
    int64_t size = 0;
    // Sorted by offset, then size, kind, index and subindex.
    std::vector<LayoutSpan> spans;
    // In the order the parse met them.
    std::vector<LayoutPointer> pointers;
    std::vector<LayoutSizeField> sizeFields;

    ContainerLayout() = default;
    // A layout of about `structures` spans and as many pointers. A negative
    // size (a model's parts out of order give their predecessors one in the
    // tree) is taken as 0.
    ContainerLayout(BlockKind kind, int64_t offset, int64_t size, size_t structures = 0)
        : kind(kind), offset(offset), size(size > 0 ? size : 0) {
        spans.reserve(structures);
        pointers.reserve(structures);
    }

    // Building (the format parsers). A span of negative size is kept empty.
    void addSpan(SpanKind kind, int64_t offset, int64_t size, uint32_t index = 0, uint32_t subindex = 0);
    void addPointer(int64_t at, uint8_t width, int64_t base, int64_t target);
    void addSizeField(int64_t at, uint8_t width, int64_t of) { sizeFields.push_back({at, width, of}); }
    // Takes over a format parse's status; its problem, if any, after `context`.
    void adopt(const LayoutStatus& status, const std::string& context = {});
    // Sorts the spans and flags those outside the container. A span outside
    // it, or past the end of a file of `fileSize` bytes, makes the layout
    // incomplete (the first such span is named), and so does a container
    // that runs past the end of the file.
    void finish(int64_t fileSize);

    // The bytes of the container no span claims, in order.
    std::vector<LayoutGap> gaps() const;
};

// A window of a table of u32 offsets (a model's parts, a material file's
// materials, a mesh's submeshes and texture sets), as a format parser reads
// it: only the slots that lie in the file, from `limits.first` on, as many
// as the budget allows.
struct OffsetTableWindow {
    int64_t table = 0;  // the first slot
    size_t count = 0;   // the slots that lie in the file
    size_t first = 0;   // the window's first slot
    size_t size = 0;    // the window's slots
    // The window's values, and with `next` the one after its last when the
    // file has it (where a part or a material that runs to the next ends).
    std::vector<uint32_t> values;

    int64_t slot(size_t k) const { return table + 4 * static_cast<int64_t>(first + k); }
};
// Reads the window of a table of `stored` slots at `table`. A table longer
// than the file ("the part table holds 65535 offsets, the file room for
// 12") and a window cut by the budget ("stopped after 4 of 10 parts") are
// told to `status`; `name` is "part" and `plural` "parts".
OffsetTableWindow readOffsetTable(EndianMode mode, InputStream& in, int64_t table, size_t stored,
                                  const LayoutLimits& limits, bool next, LayoutStatus& status, const char* name,
                                  const char* plural);

// "entry table", "entry 3", "material 1 parameter 2", ...
std::string spanText(const LayoutSpan& span);
// The kind's text without its numbers: "entry", "material parameter".
std::string_view spanKindText(SpanKind kind);

// The layout as text, one line per span ("0x00000010 0x00000018 entry
// table", " (outside the container)" after a span that is), then one per
// gap ("... unclaimed"), then "incomplete: " and the problem when it is;
// each line starts with `indent`.
std::string layoutLines(const ContainerLayout& layout, const std::string& indent);

// Empty when the layout holds together: every span inside the container
// or flagged, spans sorted, gaps and the spans' parts inside the container
// covering it exactly and without overlap, an incomplete layout saying why.
// Otherwise what does not.
std::string layoutFault(const ContainerLayout& layout);

}  // namespace tavox
