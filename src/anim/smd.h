#pragma once
// Writing a model's skeleton as a Studiomdl Data (SMD, version 1) file: the
// bone list with parents and one reference frame of local positions and
// rotations. No triangles are written.

#include <stdexcept>
#include <string>

#include "assets/asset_block.h"
#include "assets/byte_order.h"
#include "assets/edits.h"
#include "assets/output_file.h"

namespace tavox {

namespace SMD {
// The error of the SMD writer: a message and the path of the block's file.
class Exception : public FileError {
public:
    using FileError::FileError;
};
}  // namespace SMD

// Raised when the block's skeleton cannot be read.
inline constexpr const char* kUnableToReadEmo = "Enable to read EMO block data";

// Writes the SMD of the EMO block's skeleton to `out`. The first two lines
// are written before the skeleton is read; when it cannot be read,
// SMD::Exception is raised (with the block's file path).
void writeSmd(EndianMode mode, OutputFile& out, const AssetBlock& block);


}  // namespace tavox
