#pragma once
// File names made from names found inside game files (container entries,
// model parts, animations). Such names are untrusted: they may hold path
// separators, "..", drive letters, control characters, bytes that are not
// UTF-8, device names that Windows reserves, or be too long for a file
// system. A safe name is always one plain component, usable on Linux,
// macOS and Windows, that stays inside the folder it is created in.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace tavox {

// The longest safe name, in bytes. File systems allow 255; what is left is
// for the extensions an export appends ("~2", ".png", a glTF picture's
// "_ENTRY.png" of up to 69 bytes).
inline constexpr size_t kMaxSafeNameBytes = 160;

// A safe component made from `name`:
//   - '/', '\\', ':', '*', '?', '"', '<', '>', '|', control characters and
//     bytes that are not part of a UTF-8 sequence become '_';
//   - trailing dots and blanks become '_' (so "." and ".." are "_" and "__");
//   - a name whose part before its first dot is a reserved device name
//     (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$, any case, with
//     trailing blanks) gets a '_' in front;
//   - a name longer than kMaxSafeNameBytes is cut at a character boundary,
//     keeping its extension (up to 16 bytes after its last dot).
// An empty name stays empty (the caller names the block by its number).
std::string safeFileName(std::string_view name);

// safeFileName(name), or the number when that is empty (a block without a
// name is named by its number).
std::string safeNameOr(std::string_view name, uint32_t number);

// "name~N" with N put before the extension ("floor.dds" -> "floor~2.dds"),
// cut as safeFileName cuts so that it stays within kMaxSafeNameBytes + 12.
std::string numberedName(std::string_view name, unsigned n);

// Whether `text` matches a glob pattern: '*' any run of bytes ('/' too),
// '?' one byte, "[abc]", "[a-z]" and "[!abc]" one byte of a set, '\\' takes
// the next pattern byte literally. Bytes compare exactly.
bool globMatch(std::string_view pattern, std::string_view text);

// The names taken in one folder. Names compare with ASCII letters folded to
// lower case, as the file systems of Windows and macOS compare them, so an
// export copied there keeps every file.
class NameClaims {
public:
    // True when `name` is free, or already taken by `owner` (a non-empty
    // owner lets the same folder be claimed again, as every file of one
    // source folder does).
    bool isFree(const std::string& name, const std::string& owner = {}) const;
    void claim(const std::string& name, const std::string& owner = {});

private:
    std::map<std::string, std::string> taken_;  // folded name -> owner
};

}  // namespace tavox
