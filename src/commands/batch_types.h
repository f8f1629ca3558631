#pragma once
// What the batch export works with: its options, its sources, the plan of
// every block (what it writes, under which names) and the outcome of each.
//
// The export runs in four steps, each testable on its own:
//   1. sources (batch_sources.h): the files named and those under the
//      folders named are gathered, and the "#EMZ" ones inflated into a work
//      folder (never in place);
//   2. the plan (batch_plan.h): from the listed trees alone, on one thread,
//      which blocks are exported, in which forms and under which names, so
//      the plan is the same whatever the number of threads;
//   3. the run (batch_run.h): the planned blocks exported on a pool of
//      threads, each file written in the work folder and moved into place
//      once complete;
//   4. the manifest (batch_manifest.h): the plan and the outcomes, mapping
//      every file written back to its block.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "assets/asset_block.h"
#include "assets/byte_order.h"
#include "commands/byte_order_check.h"
#include "commands/companions.h"
#include "commands/forms.h"

namespace tavox {

enum class TextureForm : uint8_t { Png, Dds, Both };

struct BatchOptions {
    // The byte order files are read in; with `autoByteOrder`, the order of
    // the files whose order cannot be told.
    EndianMode mode = EndianMode::Little;
    bool autoByteOrder = false;        // each file read in the order it holds together in
    FormId models = FormId::Glb;       // Glb, Gltf or Obj: models (and animations, as glTF unless Gltf)
    TextureForm textures = TextureForm::Png;
    bool smd = false;                  // SMD skeletons and animations too
    std::vector<std::string> filters;  // globs on the path in the tree or the type tag; empty: every block
    unsigned jobs = 1;                 // threads that export blocks (and inflate "#EMZ" files)
};

// What the export makes of a block.
enum class BatchAction : uint8_t {
    None,        // a file or a container: its folder holds its children
    Within,      // written as part of another block (a model's part, a material and its values)
    Model,       // "#EMO": glTF or OBJ, and with SMD its skeleton
    Mesh,        // "#EMG" not part of an exported model: OBJ
    Animation,   // "#EMA": glTF, and with SMD its skeleton and one file per animation
    Texture,     // "DDS": PNG and/or its bytes
    Materials,   // "#EMM": JSON
    MoveTables,  // "#BCM": the three lists as text, and JSON
    Shader,      // its bytes and its disassembly
    Bytes,       // anything else: its bytes
};

struct BatchSource {
    std::string path;      // as named, or found under a folder named
    // Its path relative to the output folder's root, by components: the
    // named folder's name and the path under it, or the file's name.
    std::vector<std::string> relative;
    size_t input = 0;      // which of the inputs named it
    std::string folder;    // its output folder, relative to the output folder ('/'-separated)
    std::string readPath;  // what is listed and read: the path, or its inflated copy in the work folder
    bool compressed = false;
    bool listed = false;
    bool truncated = false;   // the listing hit the limits against hostile files
    std::string message;      // why it is not listed
    EndianMode mode = EndianMode::Little;  // the byte order it is read in
    bool orderChecked = false;             // with auto byte order: `found` holds what was found
    ByteOrderFound found = ByteOrderFound::Undecided;
    std::string undecided;                 // why its order could not be told
    // Blocks that do not hold together in `mode`, by their number in the
    // tree, with why (their own problem, or one of a block around them).
    std::map<uint32_t, std::string> suspects;
    // Recorded so that an import finds the file from anywhere and knows
    // whether it changed since: its absolute path and the SHA-256 of its
    // bytes as found (an "#EMZ" file's compressed bytes).
    std::string absolutePath;
    std::string sha256;
};

struct PlannedBlock {
    uint32_t source = 0;  // index into BatchPlan::sources
    uint32_t number = 0;  // the item's number in `tavox tree` of its file
    std::shared_ptr<const AssetBlock> block;
    std::string treePath;  // the source's relative path, then the names of the blocks below it ('/'-joined)
    BatchAction action = BatchAction::None;
    int64_t within = -1;   // the plan index of the block whose files hold this one
    std::string folder;    // output folder of its files, relative to the output folder
    std::string name;      // its safe name in that folder; its files are named after it
    std::vector<FormId> forms;         // the forms it is written in, in order
    std::vector<std::string> outputs;  // the files it writes, relative to `folder` (some may not be written)
};

struct BatchPlan {
    std::vector<BatchSource> sources;
    std::vector<PlannedBlock> blocks;  // file after file, each in `tavox tree` order
    std::vector<size_t> jobs;          // indices of the blocks that write files, in plan order
    int64_t jobBytes = 0;              // their sizes summed
    OpenFilesMap files;                // each listed source's path to its "File" block
    // The companions' pools: the listed sources read in each byte order
    // (Little, Big), so that a model takes its companions from files of its own order.
    OpenFilesMap filesInOrder[2];
};

struct BlockOutcome {
    enum class Status : uint8_t { NotDone, Ok, Failed } status = Status::NotDone;
    std::string message;             // why it failed
    std::vector<std::string> files;  // written, relative to the output folder
    std::string suspect;             // written, but from a block that does not hold together: why
    std::vector<std::string> sha256;  // of each file written, as written
};

// Told how a run goes; calls come from the pool's threads, one at a time.
class BatchObserver {
public:
    virtual ~BatchObserver() = default;
    virtual void inflated(const BatchSource& source, size_t done, size_t total) {}
    virtual void planned(const BatchPlan& plan) {}
    // A block's export ended (jobs in any order).
    virtual void blockDone(const BatchPlan& plan, size_t index, const BlockOutcome& outcome, size_t jobsDone,
                           int64_t bytesDone) {}
    // Every job of a source ended, and those of every source before it.
    virtual void sourceDone(const BatchPlan& plan, size_t source, size_t blocks, size_t files, size_t failed) {}
};

// The work folder of a run: "#EMZ" files inflate there and every file is
// written there first. Made inside the output folder (so that renames into
// place never cross file systems) or in the system's temporary folder for a
// dry run; removed with everything in it when the run ends.
class WorkFolder {
public:
    WorkFolder() = default;
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    bool create(const std::string& parent);
    const std::string& path() const { return path_; }
    void remove();

private:
    std::string path_;
};

inline constexpr const char* kManifestName = "manifest.json";
inline constexpr const char* kWorkFolderPrefix = ".tavox-work-";

// Joins two '/'-separated relative paths (either may be empty).
std::string joinPath(const std::string& a, const std::string& b);

}  // namespace tavox
