#pragma once
// Putting written files into place. Every file is written under a temporary
// name and takes its own name only once it is complete, so that a failure
// at any byte (a full disk, a fault, an interruption) leaves no partial
// file, and a file that was there before stays as it was.
//
// Two ways in:
//   - Placement writes files beside their targets and renames them into
//     place together once all are complete (an export to a path the user
//     chose: a glTF file with its buffer and pictures, an OBJ, a picture).
//   - moveUnder moves files that are already complete (written in a work
//     folder) into a folder tree whose names come from untrusted files:
//     no symbolic link is followed at any step.

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assets/output_file.h"

namespace tavox {

inline constexpr const char* kSymbolicLinkInTheWay = "A symbolic link is in the way";

// Why a placement failed: a message ("Unable to create", "Unable to write",
// kSymbolicLinkInTheWay) and the file concerned, as the user knows it.
struct PlacementError {
    std::string message;
    std::string path;
};

class Placement {
public:
    Placement() = default;
    // Removes the temporary files of a placement that was not committed.
    ~Placement();
    Placement(const Placement&) = delete;
    Placement& operator=(const Placement&) = delete;

    // A new file for `target`, open for writing under a temporary name in
    // the target's folder (`temporary` when given, else ".NAME.partN").
    // A target that exists and is not a regular file (a device such as
    // /dev/stdout, a pipe) is written directly: there is no file to keep.
    // A symbolic link to a regular file keeps the link: the file it points
    // at is the one replaced. Null when the file cannot be created (error()
    // says so). Faults armed through ioFaults() on `target` apply.
    OutputFile* create(const std::string& target, const std::string& temporary = {});
    // Writes `pieces` as the whole content of a new file for `target`. False
    // when the file cannot be created; a write that fails shows at commit().
    bool write(const std::string& target, std::initializer_list<std::string_view> pieces);

    // Closes every file and renames each into place, in the order they were
    // created. When a file could not be created or was not written
    // completely, nothing is placed; when one cannot take its name, nothing
    // more is. The files not placed are removed; error() says which and why.
    bool commit();
    // Removes every file not yet in place.
    void discard();

    // The targets now in place, in order.
    const std::vector<std::string>& placed() const { return placed_; }
    const PlacementError& error() const { return error_; }

private:
    struct Pending {
        std::string temporary;  // empty: written directly
        std::string target;     // where it goes
        std::string shown;      // the name the caller gave
        std::unique_ptr<OutputFile> file;
    };
    bool fail(const char* message, const std::string& path);

    std::vector<Pending> pending_;
    std::vector<std::string> placed_;
    PlacementError error_;
};

// A complete file and where it goes below a root folder ('/'-separated,
// relative to the root).
struct Move {
    std::string from;
    std::string relative;
};

// Moves each file to root/relative, creating the folders on the way.
// Every folder is opened without following a symbolic link, and a file
// replaces only a regular file: a link or a folder in its place refuses it
// (kSymbolicLinkInTheWay for a link). Every destination is checked before
// anything moves, so a refusal moves nothing. The relative paths moved are
// appended to `moved`; on failure `error` names the relative path.
bool moveUnder(const std::string& root, const std::vector<Move>& moves, std::vector<std::string>& moved,
               PlacementError& error);

}  // namespace tavox
