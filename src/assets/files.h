#pragma once
// Opening compressed files and keeping backups.

#include <cstdint>
#include <functional>
#include <string>

namespace tavox {

using ProgressFn = std::function<void(int64_t done, int64_t total)>;

// Inflates an "#EMZ" file in place: the compressed file moves to
// path + ".compressed" and the inflated content takes its place.
bool inflateEmz(const std::string& path, const ProgressFn& progress = {});

// Moves a file to its first free backup name (path + ".bak" + 1, 3, 5, ...)
// and returns that name.
std::string makeBackup(const std::string& path);

// Renames a file, replacing any file at the target.
bool renameFile(const std::string& from, const std::string& to);
bool fileExists(const std::string& path);

}  // namespace tavox
