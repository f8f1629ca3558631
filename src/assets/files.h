#pragma once
// Opening compressed files and keeping backups.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "assets/inflate.h"

namespace tavox {

// Inflates an "#EMZ" file in place: the compressed file moves to
// path + ".compressed" and the inflated content takes its place. The
// inflated bytes are written under inflationWorkPath(path) first: when
// inflation fails the file stays as it was, byte for byte, and nothing else
// is left behind, so a later opening tries again.
bool inflateEmz(const std::string& path, const ProgressFn& progress = {});

// Inflates an "#EMZ" file without changing it: into a file at `outputPath`
// (written under inflationWorkPath(outputPath) and renamed into place, so
// nothing is left there when it fails), or into memory.
bool inflateEmzTo(const std::string& path, const std::string& outputPath, const ProgressFn& progress = {});
bool inflateEmzTo(const std::string& path, std::vector<uint8_t>& output, const ProgressFn& progress = {});

// The name under which inflation writes before renaming into `path`.
std::string inflationWorkPath(const std::string& path);

// Moves a file to its first free backup name (path + ".bak" + 1, 3, 5, ...)
// and returns that name.
std::string makeBackup(const std::string& path);
// The first backup name under which nothing exists yet.
std::string freeBackupName(const std::string& path);

// Renames a file, replacing any file at the target.
bool renameFile(const std::string& from, const std::string& to);
// Gives a file a second name (a hard link); false where the file system
// has no such names or `to` exists.
bool linkFile(const std::string& from, const std::string& to);
bool removeFile(const std::string& path);
bool fileExists(const std::string& path);

}  // namespace tavox
