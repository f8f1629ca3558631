#pragma once
// The batch export: every block of many files into open formats, in a
// folder that mirrors the files' trees, with a manifest that maps each
// file written back to its block.
//
// Two steps. Planning (planBatchExport) runs on one thread and decides
// everything from the file trees alone: which blocks are exported, how,
// and under which names, so the plan is the same whatever the number of
// threads. Running (runBatchExport) exports the planned blocks on a pool
// of threads and collects the outcomes in plan order; the manifest is
// written from the plan and the outcomes.
//
// Safety: the sources are only read ("#EMZ" files are inflated into a
// work folder of the run, never in place); every file is written in the
// work folder first and renamed into place once complete, so a failure, a
// full disk or an interruption leaves no partial file; names taken from
// the files are made safe (safe_names.h) and nothing is written through a
// symbolic link found inside the output folder.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_block.h"
#include "assets/byte_order.h"
#include "commands/companions.h"

namespace tavox {

enum class ModelForm : uint8_t { Glb, Gltf, Obj };
enum class TextureForm : uint8_t { Png, Dds, Both };

struct BatchOptions {
    EndianMode mode = EndianMode::Little;
    ModelForm models = ModelForm::Glb;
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
    std::string folder;    // its output folder, relative to the output folder ('/'-separated)
    std::string readPath;  // what is listed and read: the path, or its inflated copy in the work folder
    bool compressed = false;
    bool listed = false;
    bool truncated = false;   // the listing hit the limits against hostile files
    std::string message;      // why it is not listed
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
    std::vector<std::string> outputs;  // the files it writes, relative to `folder` (some may not be written)
};

struct BatchPlan {
    std::vector<BatchSource> sources;
    std::vector<PlannedBlock> blocks;  // file after file, each in `tavox tree` order
    std::vector<size_t> jobs;          // indices of the blocks that write files, in plan order
    int64_t jobBytes = 0;              // their sizes summed
    OpenFilesMap files;                // each listed source's path to its "File" block: the companions' pool
};

struct BlockOutcome {
    enum class Status : uint8_t { NotDone, Ok, Failed } status = Status::NotDone;
    std::string message;             // why it failed
    std::vector<std::string> files;  // written, relative to the output folder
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

// Gathers the sources (files named; regular files under folders named,
// depth-first in byte order of their names, without following links to
// folders, leaving out `outputDir` and this program's own leftovers:
// ".compressed", ".inflating" and ".bakN" files), inflates the "#EMZ" ones
// into `work`, lists them and plans every block. `stop` ends the
// inflations early (the plan is then incomplete and `interrupted` set).
BatchPlan planBatchExport(const std::vector<std::string>& inputs, const std::string& outputDir,
                          const BatchOptions& options, const WorkFolder& work, const std::atomic<bool>* stop,
                          BatchObserver* observer, bool& interrupted);

// Exports the planned blocks into `outputDir` (which exists) on
// options.jobs threads. Once `stop` is set no new block is started; the
// blocks under way are finished. Outcomes are in plan order.
std::vector<BlockOutcome> runBatchExport(const BatchPlan& plan, const std::string& outputDir,
                                         const BatchOptions& options, const WorkFolder& work,
                                         const std::atomic<bool>* stop, BatchObserver* observer);

// The manifest's JSON text: the options, the sources and every planned
// block with its outcome, in plan order (no times, nothing that depends on
// the threads). `complete` is false for an interrupted run. The text goes
// to `sink` in pieces; false when the sink refused one.
using TextSink = std::function<bool(std::string_view)>;
bool writeManifestJson(const BatchPlan& plan, const std::vector<BlockOutcome>& outcomes, const BatchOptions& options,
                       bool complete, const TextSink& sink);
// The same text whole.
std::string manifestJson(const BatchPlan& plan, const std::vector<BlockOutcome>& outcomes,
                         const BatchOptions& options, bool complete);

// Writes the manifest as outputDir/manifest.json under a temporary name,
// renamed into place; refuses a symbolic link in its place. Empty on
// success, else the message.
std::string writeManifest(const std::string& outputDir, const WorkFolder& work, const BatchPlan& plan,
                          const std::vector<BlockOutcome>& outcomes, const BatchOptions& options, bool complete);

// Creates the output folder and its missing parents. Empty on success, else the message.
std::string createOutputFolder(const std::string& outputDir);

}  // namespace tavox
