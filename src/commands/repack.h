#pragma once
// Files rebuilt from their layouts: a block of any size put in the place of
// another, every container that holds it (an EMB entry, an EMO part, at any
// depth) re-laid out around it up to the file; and a file re-laid out
// without a change, which must give its bytes exactly (what `tavox verify`
// and `tavox repack` prove).

#include <cstdint>
#include <string>
#include <vector>

#include "assets/asset_block.h"
#include "assets/relayout.h"
#include "commands/command_result.h"

namespace tavox {

struct FileRebuild {
    bool ok = false;
    std::string problem;  // what refuses it, naming the container
    Segments bytes;       // the whole new file
};

// Whether blocks of this kind hold entries that can change size.
bool holdsEntries(BlockKind kind);

// The containers from the file's root block down to `target` (found in the
// tree of `file` by its place, size and kind), the target last; empty when
// the tree does not hold it.
std::vector<const AssetBlock*> blockChain(const AssetBlock& file, const AssetBlock& target);

// The file with `target` replaced by `replacement`. The target must be the
// file's root block or an entry of an EMB or a part of an EMO whose
// containers are such entries or parts too, up to the file.
FileRebuild replaceInFile(EndianMode mode, InputStream& in, const AssetBlock& file, const AssetBlock& target,
                          Segments replacement);

// Puts `bytes` in the place of `block` in its file, whatever their size: the
// containers around it are re-laid out up to the file, which is rewritten
// with a numbered backup and left as it was by any failure. `file` is the
// "File" block of the block's file as listed. A refusal says what keeps
// the containers from being re-laid out ("Unable to re-lay out the
// container: ...", titled with the file's path).
CommandResult rewriteWithBlock(EndianMode mode, const AssetBlock& file, const AssetBlock& block, Segments bytes,
                               const ProgressFn& progress = {});
inline constexpr const char* kUnableToRelayout = "Unable to re-lay out the container";

// The file re-laid out from its layouts without a change: each EMB and EMO,
// and each of their entries and parts that is one, rebuilt.
FileRebuild relayoutFile(EndianMode mode, InputStream& in);

}  // namespace tavox
