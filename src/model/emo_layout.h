#pragma once
// The layout of an EMO model, as parsed from its bytes.
//
// At the model's start: "#EMO", at +6 a u16 partTableOffset, at +16 a u32
// skeletonOffset (0: no skeleton), both counted from the start. The part
// table at P = start + partTableOffset holds a u16 part count, 6 bytes, and
// one u32 per part counted from P + 16. The skeleton section is
// model/skeleton_layout.h.

#include <cstdint>
#include <optional>
#include <vector>

#include "assets/byte_order.h"
#include "assets/layout.h"
#include "model/skeleton_layout.h"

namespace tavox {

struct EmoPartLayout {
    int64_t slot = 0;         // its u32 in the part table
    uint32_t partOffset = 0;  // from P + 16
    int64_t start = 0;
    // The extent the tree lists the part with: up to the next part in the
    // table, the last to 8 bytes past the end of the model. (The layout's
    // own view, containerLayout, gives each part its true bytes.)
    int64_t listedSize = 0;
};

struct EmoLayout {
    int64_t offset = 0;
    int64_t size = 0;
    uint16_t partTableOffset = 0;
    int64_t partTable = 0;     // P
    uint16_t storedCount = 0;  // the part count as stored
    size_t count = 0;          // the parts whose table slots lie in the file
    // Parts `first` on, as far as the limits let the parse go.
    size_t first = 0;
    std::vector<EmoPartLayout> parts;
    // Whole parses: the skeleton section, when the model has one.
    uint32_t skeletonOffset = 0;
    std::optional<SkeletonSectionLayout> skeleton;
    LayoutStatus status;
};

EmoLayout parseEmoLayout(EndianMode mode, InputStream& in, int64_t offset, int64_t size, const LayoutLimits& limits = {});

// The layout as spans and pointers: the header, the part table, the
// skeleton section's structures and the parts. A part runs from its start
// to the next structure of the model (another part, the skeleton section)
// or to the model's end: these are its true bytes, whatever extent the tree
// lists it with.
ContainerLayout containerLayout(const EmoLayout& emo, int64_t fileSize);

}  // namespace tavox
