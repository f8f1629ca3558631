#pragma once
// The layout of an EMB container, as parsed from its bytes.
//
// At the container's start A: "#EMB", at A+6 a u16 H (the entry table's
// offset from A), at A+12 a u32 N (the entry count). The entry table at A+H
// holds N entries of 8 bytes: a u32 data offset counted from the entry's own
// first byte and a u32 data size. The name table follows it: u32 offsets of
// the entries' names counted from A, read until the first 0 or N values. A
// name is read as 32 bytes and ends at its first NUL.

#include <cstdint>
#include <string>
#include <vector>

#include "assets/byte_order.h"
#include "assets/layout.h"

namespace tavox {

struct EmbEntryLayout {
    int64_t slot = 0;         // its 8 bytes in the entry table
    uint32_t dataOffset = 0;  // from the slot
    uint32_t dataSize = 0;
    int64_t data = 0;         // where its data starts
    // Its name: the name-table value (counted from A; 0 for none), where the
    // name lies, its bytes (the text and its NUL, at most 32) and the text.
    int64_t nameSlot = -1;    // -1 when the name table ended before the entry
    uint32_t nameOffset = 0;
    int64_t name = -1;
    int64_t nameSize = 0;
    std::string nameText;
};

struct EmbLayout {
    int64_t offset = 0;  // A
    int64_t size = 0;
    uint16_t tableOffset = 0;    // H
    uint32_t storedCount = 0;    // N as stored
    size_t count = 0;            // the entries whose 8 bytes lie in the file
    int64_t entryTable = 0;      // A + H
    int64_t nameTable = 0;       // right after the entries that fit
    // Entries `first` on, as far as the limits let the parse go.
    size_t first = 0;
    std::vector<EmbEntryLayout> entries;
    // Name-table values read (nonzero ones and the 0 that ends the table),
    // and whether the table goes on after the last entry parsed.
    size_t nameValuesRead = 0;
    bool namesGoOn = true;
    LayoutStatus status;
};

// Parses the container at `offset` of `size` bytes. `namesGoOn` tells a
// window that does not start at entry 0 whether the name table went on up to
// it (the previous window's `namesGoOn`).
EmbLayout parseEmbLayout(EndianMode mode, InputStream& in, int64_t offset, int64_t size,
                         const LayoutLimits& limits = {}, bool namesGoOn = true);

// The layout as spans and pointers: the header, the entry table, the name
// table, each entry's data and name; the table offset H, every entry's data
// offset and every name offset.
ContainerLayout containerLayout(const EmbLayout& emb, int64_t fileSize);

}  // namespace tavox
