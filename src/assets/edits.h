#pragma once
// Editing files in place and the errors of editing: the safe rewrite with a
// backup, replacing a block by bytes of the same size, the visibility flag
// of a mesh, block copies and the offsets listing.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "assets/asset_block.h"
#include "assets/byte_order.h"
#include "assets/files.h"
#include "assets/input_stream.h"
#include "assets/output_file.h"
#include "assets/placement.h"

namespace tavox {

// An error about one file: a message and the path of the file concerned
// (shown as a message box's text and title).
class FileError : public std::runtime_error {
public:
    FileError(std::string path, const std::string& message) : std::runtime_error(message), path_(std::move(path)) {}
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

namespace Edition {
// The error of in-place edits.
class Exception : public FileError {
public:
    using FileError::FileError;
};
}  // namespace Edition

// Messages of the edits.
inline constexpr const char* kUnableToOpen = "Unable to open";
inline constexpr const char* kUnableToCreate = "Unable to create";
inline constexpr const char* kUnableToCreateNewFile = "Unable to create new file";
inline constexpr const char* kUnableToWrite = "Unable to write";

// Writes `source` (exactly the block's size) over the block: the block's
// file moves to a numbered backup and is written anew. Raises
// Edition::Exception after putting the file back when anything fails.
void replaceBlock(EndianMode mode, const AssetBlock& block, InputStream& source, const ProgressFn& progress = {});
// Flips a mesh's visibility flag in place (no backup). Raises
// Edition::Exception, the file unchanged, when it cannot.
void toggleVisibilityFlag(EndianMode mode, const AssetBlock& block);

// The listing of a block and its descendants, one line per block.
std::string offsetsListing(const AssetBlock& block);

// Copies `size` bytes from `offset` of `in` to `out` (only the bytes that
// exist when the file ends first). False when a write failed.
bool copyBlock(EndianMode mode, InputStream& in, int64_t offset, int64_t size, OutputFile& out,
               const ProgressFn& progress = {});

// Rewriting a file with a backup. The new content is written beside the
// file under a temporary name; only once it is complete does the file get
// its numbered backup (a second name for the same bytes where the file
// system allows it, else the file moved there) and the new content take
// its name. Until then the file is not touched: a failure at any step (the
// file cannot be read, the new file cannot be created, a write fails, the
// disk is full) leaves it exactly as it was, and so does an interruption.
class Rewrite {
public:
    explicit Rewrite(std::string path) : path_(std::move(path)) {}
    // Removes a new file that was not committed.
    ~Rewrite();
    // Opens the file and creates the new one; raises Edition::Exception
    // ("Unable to open" / "Unable to create new file").
    void begin();
    // The file as it is.
    InputStream& source() { return source_; }
    OutputFile& out() { return *out_; }
    // Completes the new file, makes the backup and puts the new file in
    // place; raises "Unable to write" when anything did not reach the disk
    // and "Unable to create new file" when the new file cannot take the
    // name (the file is then as it was).
    void commit();
    // Gives the new file up; the file stays as it was.
    void abandon();

private:
    std::string path_;
    InputStream source_;
    Placement placement_;
    OutputFile* out_ = nullptr;
};

}  // namespace tavox
