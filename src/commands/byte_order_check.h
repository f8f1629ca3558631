#pragma once
// Which byte order a file is in, told by its structure alone.
//
// Nothing in a file's fixed fields says whether it is a PC (little-endian)
// or a console (big-endian) file. A file holds together in a byte order
// when, read in it, every container's table, entry, part and name lies
// inside its parent, nothing overlaps, and every block of a known kind reads
// without error (the checks of `tavox verify` but the re-layouts). A file
// that holds together in one order only is in that order; one that holds
// together in both (a lone texture, an empty container) or in neither is
// undecided. Bytes the formats leave unread are never looked at.

#include <cstdint>
#include <string>

#include "assets/byte_order.h"

namespace tavox {

enum class ByteOrderFound : uint8_t { Little, Big, Undecided };

struct ByteOrderVerdict {
    ByteOrderFound found = ByteOrderFound::Undecided;
    // The first problem found in each order; empty when the file holds
    // together in it.
    std::string littleProblem, bigProblem;
    bool opened = true;  // false when the file could not be listed

    bool holdsIn(EndianMode mode) const {
        return opened && (mode == EndianMode::Big ? bigProblem : littleProblem).empty();
    }
    // Why it is undecided: "it holds together in both byte orders" or "in
    // neither byte order (little-endian: ...; big-endian: ...)"; empty when decided.
    std::string undecidedReason() const;
};

// The verdict on the plain (not "#EMZ") file at `path`.
ByteOrderVerdict checkByteOrder(const std::string& path);

// The order to read a file in: the one it is found in, else `fallback`.
EndianMode orderToRead(const ByteOrderVerdict& verdict, EndianMode fallback);

// Whether a file asked to be read in `mode` holds together only in the
// other order. Checks `mode` first and the other order only when the file
// does not hold together in `mode`: a sound file costs one check.
bool inOtherByteOrder(EndianMode mode, const std::string& path);

EndianMode otherOrder(EndianMode mode);
// "little" or "big"; "undecided".
const char* byteOrderName(EndianMode mode);
const char* byteOrderName(ByteOrderFound found);

// "in the other byte order: it holds together as a console file
// (big-endian)" for `fits` Big, "... as a PC file (little-endian)" for Little.
std::string otherByteOrderText(EndianMode fits);
// " with --big" or " without --big": how the command line reads in `fits`.
std::string cliOrderHint(EndianMode fits);

}  // namespace tavox
