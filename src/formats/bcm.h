#pragma once
// BCM move-command tables: special, normal and super moves, with the input
// sequences of the special moves, listed as text.

#include <cstdint>
#include <string>
#include <vector>

#include "assets/byte_order.h"
#include "assets/shared_data.h"

namespace tavox {

struct BCMInput {
    uint16_t unknown0 = 0;
    uint16_t value = 0;      // shown in parentheses after the direction
    uint8_t direction = 0;   // see directionSymbol
    uint16_t unknown5 = 0;
    uint16_t unknown7 = 0;
    uint8_t mark = 0;        // 1 adds "*"
    uint16_t unknown10 = 0;
};

struct BCMMove {
    SharedString name;  // moves that point at one name share it
    std::vector<BCMInput> inputs;  // special moves only
};

struct BCMTables {
    std::vector<BCMMove> tables[3];  // 0 special, 1 normal, 2 super moves
};

// Reads the three tables of the block at `offset`; false when the header
// cannot be read or is not "#BCM".
bool readBcmTables(EndianMode mode, const std::string& path, int64_t offset, BCMTables& tables);
// The same from an open stream (the block at `offset` of it).
bool readBcmTables(EndianMode mode, InputStream& in, int64_t offset, BCMTables& tables);

// Why the block of `size` bytes at `offset` does not hold together in
// `mode`, or empty: its header, each table of moves (input records, name
// offsets) and each move's name, up to its NUL, lie inside the block, and no
// input record counts more than its 16 entries in use. The reader itself is
// lenient (it lists what it can); this says whether what it lists is real.
std::string bcmStructureProblem(EndianMode mode, InputStream& in, int64_t offset, int64_t size);

// The symbol of a direction code ("X", "^", "V", "<-", ...; "." for others).
const char* directionSymbol(uint8_t code);

// "SPECIAL MOVES", "NORMAL MOVES", "SUPER MOVES" for t = 0, 1, 2.
const char* bcmTableTitle(int t);

// The listing of table t (0, 1 or 2): " * TITLE:", a blank line, one line per
// move (its name, ": ", then each input as symbol(value) with "*" for a
// marked one), and a final line break.
std::string bcmListing(const BCMTables& tables, int t);

}  // namespace tavox
