/*
 * Tries a file's structure in each byte order and compares the first problem each reading meets. A
 * trial checks the outermost container's layout, and runs the full structure check only if that
 * passes. An empty problem text stands for "holds together", so a file is decided when exactly one
 * of the two texts is empty and it could be listed. The other functions turn such a verdict, or an
 * order, into the order to read in or into wording for the user.
 */
#include "commands/byte_order_check.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "assets/container_viewer.h"
#include "assets/input_stream.h"
#include "assets/relayout.h"
#include "commands/tree_readers.h"
#include "commands/verify.h"

namespace tavox {

namespace {

// Why the container the file starts with does not hold together in `mode`,
// or empty. Read in the wrong order, its table mostly lies outside the file:
// found here, before the file is listed into a tree of garbage blocks.
std::string outerContainerProblem(EndianMode mode, const std::string& path) {
    InputStream in;
    unsigned char magic[4] = {0, 0, 0, 0};
    // A file that cannot be opened or is shorter than four bytes reports no problem here; the full
    // check then settles whether it can be listed.
    if (!in.open(path) || in.read(magic, 4) != 4) return {};
    // The budget grows with the file but never drops below the viewer's minimum: 40,000 bytes give
    // 10,000, unless kMinItemLimit is larger.
    const size_t budget = std::max<size_t>(ContainerViewer::kMinItemLimit, static_cast<size_t>(in.size() / 4));
    const std::optional<ContainerLayout> layout =
        containerLayoutOf(mode, in, blockTypeOfMagic(magic).kind, 0, in.size(), budget);
    // Having no layout also counts as no problem, and the full check still follows.
    return layout ? layoutRefusal(*layout) : std::string();
}

// The first problem of the file in `mode`, or empty; `opened` false when it
// cannot be listed.
std::string firstProblem(EndianMode mode, const std::string& path, bool& opened) {
    // Returns before the full check and leaves `opened` as the caller set it.
    if (std::string why = outerContainerProblem(mode, path); !why.empty())
        return "block 1 (" + std::filesystem::path(path).filename().string() + "): " + why;
    std::string first;
    // The callback answers false after storing one problem, since a second report would overwrite
    // `first`. A negative number means the problem has no block to name.
    opened = checkStructure(mode, path, [&](const VerifyProblem& p) {
        first = (p.number < 0 ? "" : "block " + std::to_string(p.number) + " (" + p.treePath + "): ") + p.what;
        return false;
    }) && opened;
    return first;
}

}  // namespace

std::string ByteOrderVerdict::undecidedReason() const {
    if (found != ByteOrderFound::Undecided) return {};
    // Tested before the texts, because a file that could not be listed may have left both empty,
    // which would read as holding together in both orders.
    if (!opened) return "it cannot be listed";
    if (littleProblem.empty() && bigProblem.empty()) return "it holds together in both byte orders";
    return "it holds together in neither byte order (little-endian: " + littleProblem + "; big-endian: " + bigProblem +
           ")";
}

ByteOrderVerdict checkByteOrder(const std::string& path) {
    ByteOrderVerdict v;
    v.littleProblem = firstProblem(EndianMode::Little, path, v.opened);
    v.bigProblem = firstProblem(EndianMode::Big, path, v.opened);
    // Unequal means exactly one text is empty. With an empty little-endian text and "block 1 ..."
    // for big-endian the file is Little; two empty or two filled texts leave it Undecided.
    if (v.opened && v.littleProblem.empty() != v.bigProblem.empty())
        v.found = v.littleProblem.empty() ? ByteOrderFound::Little : ByteOrderFound::Big;
    return v;
}

EndianMode orderToRead(const ByteOrderVerdict& verdict, EndianMode fallback) {
    switch (verdict.found) {
        case ByteOrderFound::Little: return EndianMode::Little;
        case ByteOrderFound::Big: return EndianMode::Big;
        case ByteOrderFound::Undecided: break;
    }
    return fallback;
}

bool inOtherByteOrder(EndianMode mode, const std::string& path) {
    // Must start true, as firstProblem either leaves the flag alone or combines its own result
    // with it.
    bool opened = true;
    if (firstProblem(mode, path, opened).empty() || !opened) return false;
    return holdsTogether(otherOrder(mode), path);
}

EndianMode otherOrder(EndianMode mode) { return mode == EndianMode::Big ? EndianMode::Little : EndianMode::Big; }

const char* byteOrderName(EndianMode mode) { return mode == EndianMode::Big ? "big" : "little"; }

const char* byteOrderName(ByteOrderFound found) {
    switch (found) {
        case ByteOrderFound::Little: return "little";
        case ByteOrderFound::Big: return "big";
        case ByteOrderFound::Undecided: break;
    }
    return "undecided";
}

// `fits` is the order the file holds together in, not the one it was read in: once
// inOtherByteOrder(mode, path) is true, the value to pass is otherOrder(mode).
std::string otherByteOrderText(EndianMode fits) {
    return fits == EndianMode::Big ? "in the other byte order: it holds together as a console file (big-endian)"
                                   : "in the other byte order: it holds together as a PC file (little-endian)";
}

std::string cliOrderHint(EndianMode fits) { return fits == EndianMode::Big ? " with --big" : " without --big"; }

}  // namespace tavox
