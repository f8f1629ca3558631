#pragma once
// The way back of a batch export: `tavox import DIR` reads DIR/manifest.json
// and puts back into the game files every file of DIR written by the export
// that changed since (the manifest records the SHA-256 of each), each in the
// import form (forms.h) that reads back the export form that wrote it: a
// picture into its texture, an OBJ's positions into its mesh, a materials
// JSON's values, a block's bytes (of another size with `resize`).
//
// Each game file is rewritten once, with all its changes and one numbered
// backup: its changes go into a copy of it in a work folder, one after the
// other (each through its form, the copy listed again after each), and the
// copy takes the file's place only when every change went in. A failure in
// any of them leaves the file exactly as it was; the others go on.
//
// The manifest is untrusted: it is read strictly (formats/json_reader.h),
// the paths of the files it names must stay inside DIR (no "..", no
// absolute path, no symbolic link on the way), and only the game files it
// names are written.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/byte_order.h"
#include "commands/batch_types.h"
#include "commands/forms.h"

namespace tavox {

struct ManifestSource {
    std::string path;          // as the export found it
    std::string absolutePath;  // its absolute path then
    std::string sha256;        // of its bytes then
    EndianMode mode = EndianMode::Little;
    bool compressed = false;
    bool listed = false;
};

struct ManifestBlock {
    size_t source = 0;  // index into ImportManifest::sources
    uint32_t number = 0;
    std::string treePath;
    std::string type;
    std::string name;
    int64_t size = 0;
    BatchAction action = BatchAction::None;
    std::string outputName;
    std::vector<std::string> files;   // relative to DIR, checked to stay inside it
    std::vector<std::string> sha256;  // of each file as written
};

struct ImportManifest {
    BatchOptions options;  // the export's (byte order, models, textures, smd)
    std::vector<ManifestSource> sources;
    std::vector<ManifestBlock> blocks;
};

// Reads a manifest's text. Empty on success, else why it is refused
// ("The manifest is damaged: ...", or kOlderManifest).
std::string parseImportManifest(std::string_view text, ImportManifest& manifest);
inline constexpr const char* kOlderManifest =
    "The manifest has no SHA-256 of the files it lists (an export of an older tavox): export again";

// Whether a path from a manifest names a file inside the folder it is
// relative to: relative, '/'-separated, no empty, "." or ".." component, no
// backslash or NUL.
bool isContainedPath(std::string_view path);

struct ImportOptions {
    std::string root;     // where game files are looked for first (empty: where the export found them)
    bool force = false;   // put changes into game files that changed since the export
    bool resize = false;  // bytes of another size re-lay out the containers around them
    bool dryRun = false;
    unsigned jobs = 0;    // threads of long work (encoding textures); 0: one per core
    // The order every game file is read in; unset: the order the export
    // read each one in, as its manifest records.
    std::optional<EndianMode> byteOrder;
};

// One change to put back: a file of DIR into a block of a game file.
struct ImportChange {
    size_t block = 0;        // index into ImportManifest::blocks
    std::string file;        // relative to DIR
    const Form* form = nullptr;
    std::string what;        // what changes, as the dry run says it
};

// A game file and its changes.
struct ImportTarget {
    size_t source = 0;
    std::string path;  // where it was found (empty when not)
    std::vector<ImportChange> changes;
    std::string message;  // why it is refused, or why its changes failed
    bool done = false;    // rewritten with its changes
};

// Told how a run goes.
class ImportObserver {
public:
    virtual ~ImportObserver() = default;
    virtual void change(const ImportManifest& manifest, const ImportTarget& target, const ImportChange& change) {}
    virtual void targetDone(const ImportManifest& manifest, const ImportTarget& target, size_t done, size_t total) {}
};

struct ImportRun {
    std::string refusal;  // the whole import refused (the manifest cannot be read), else empty
    ImportManifest manifest;
    std::vector<ImportTarget> targets;  // the game files with changes, in the manifest's order
    bool failed() const;
};

// Reads DIR/manifest.json, finds what changed and, unless options.dryRun,
// puts it back.
ImportRun runImport(const std::string& dir, const ImportOptions& options, ImportObserver* observer = nullptr);

// A change's line: "GAMEFILE: block N (TREEPATH): WHAT".
std::string importChangeLine(const ImportManifest& manifest, const ImportTarget& target, const ImportChange& change);

}  // namespace tavox
