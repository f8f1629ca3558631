/*
 * Runs the plan's jobs on several threads and returns one outcome per planned block. A job writes
 * its files into its worker's folder, moves them under the output folder, hashes them there and
 * empties the worker's folder again. A failure is thrown inside the job and caught there, so the
 * other blocks go on. Counters, outcomes and observer calls share one mutex.
 */
#include "commands/batch_run.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "assets/byte_order.h"
#include "assets/edits.h"
#include "assets/input_stream.h"
#include "assets/placement.h"
#include "commands/batch_plan.h"
#include "commands/parallel.h"
#include "formats/sha256.h"

namespace tavox {

namespace fs = std::filesystem;

namespace {

// Carries a finished message out of the helpers. It isn't a std::exception, so the job needs a
// catch of its own for it.
struct JobFailure {
    std::string message;
};

// Writes a block's files into `dir` under their final names, read in the
// byte order of its file, with companions from the files of that order.
void exportBlock(const BatchPlan& plan, const PlannedBlock& p, const std::string& dir) {
    const EndianMode mode = plan.sources[p.source].mode;
    const ExportContext ctx{mode, &plan.filesInOrder[mode == EndianMode::Big ? 1 : 0], {}, true};
    // The first form that fails ends the block. Forms already written stay in the worker's folder,
    // because the exception skips the move, so a failed write puts none of the block's files in
    // the output folder.
    for (FormId id : p.forms) {
        const CommandResult r = formOf(id).write(ctx, *p.block, dir + "/" + batchTarget(id, p.name));
        if (r.ok) continue;
        if (r.message) throw JobFailure{r.message->text + ": " + r.message->title};
        throw JobFailure{"Nothing written"};
    }
}

// The files under `dir`, relative to it, sorted.
void listFiles(const std::string& dir, const std::string& prefix, std::vector<std::string>& out) {
    std::error_code ec;
    std::vector<std::pair<std::string, bool>> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back({it->path().filename().string(), it->is_directory(ec)});
    // A directory iterator gives no set order; sorting keeps the file lists, and so the manifest,
    // the same from run to run.
    std::sort(entries.begin(), entries.end());
    for (const auto& [name, isDir] : entries) {
        if (isDir)
            listFiles(dir + "/" + name, joinPath(prefix, name), out);
        else
            out.push_back(joinPath(prefix, name));
    }
}

// Moves the files written in `dir` into outputDir/folder. The files moved
// are added to `moved` (relative to the output folder).
void moveIntoPlace(const std::string& dir, const std::string& outputDir, const std::string& folder,
                   std::vector<std::string>& moved) {
    std::vector<std::string> files;
    listFiles(dir, "", files);
    std::vector<Move> moves;
    for (const std::string& f : files) moves.push_back({dir + "/" + f, joinPath(folder, f)});
    PlacementError error;
    // `moved` is the outcome's own list, so what moveUnder has added to it stays on record if the
    // move then fails.
    if (!moveUnder(outputDir, moves, moved, error)) throw JobFailure{error.message + ": " + error.path};
}

// Removes everything inside a folder, leaving the folder.
void emptyFolder(const std::string& dir) {
    std::error_code ec;
    // The paths are collected first, so that nothing is removed while the iterator is still
    // walking the folder.
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    for (const fs::path& e : entries) fs::remove_all(e, ec);
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    // The search goes on behind the inserted text. Otherwise a replacement that contains `from`,
    // such as "a" by "b/a", would be found again without end.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// Why a block of a kind that holds things holds nothing, or empty: its
// export would be an empty file that looks like a good one.
std::string emptyBlockReason(EndianMode mode, const AssetBlock& b) {
    if (b.kind() == BlockKind::Emm) return b.children.empty() ? "the material file holds no materials" : "";
    if (b.kind() != BlockKind::Ema && b.kind() != BlockKind::Bcm) return {};
    InputStream in;
    // 18 bytes cover both layouts read below: three 16-bit counts at 10 to 15, or a 32-bit value
    // at 12 and a 16-bit count at 16. A block too short of the file's end for that gives no
    // reason.
    if (!in.open(b.path) || b.offset + 18 > in.size()) return {};
    uint16_t counts[3] = {0, 0, 0};
    if (b.kind() == BlockKind::Bcm) {
        in.seek(b.offset + 10);
        for (uint16_t& c : counts) c = readU16(mode, in);
        return counts[0] || counts[1] || counts[2] ? "" : "the move tables hold no moves";
    }
    in.seek(b.offset + 12);
    const uint32_t skeleton = readU32(mode, in);
    const uint16_t animations = readU16(mode, in);
    return animations || skeleton ? "" : "the animation block holds no animations and no skeleton";
}

}  // namespace

std::string createOutputFolder(const std::string& outputDir) {
    std::error_code ec;
    fs::create_directories(outputDir, ec);
    // The folder's presence decides, not the result of create_directories, which is also false for
    // a folder that already exists.
    if (!fs::is_directory(outputDir, ec)) return std::string(kUnableToCreate) + ": " + outputDir;
    return {};
}

std::vector<BlockOutcome> runBatchExport(const BatchPlan& plan, const std::string& outputDir,
                                         const BatchOptions& options, const WorkFolder& work,
                                         const std::atomic<bool>* stop, BatchObserver* observer) {
    // Sized once for all blocks, so a job fills its slot by index and a block that never ran keeps
    // a default outcome.
    std::vector<BlockOutcome> outcomes(plan.blocks.size());
    const size_t sourceCount = plan.sources.size();
    std::vector<size_t> jobsLeft(sourceCount, 0), jobsOf(sourceCount, 0), filesOf(sourceCount, 0),
        failedOf(sourceCount, 0);
    for (size_t j : plan.jobs) ++jobsLeft[plan.blocks[j].source];
    // The totals are copied here because jobsLeft is counted down during the run.
    jobsOf = jobsLeft;
    std::mutex mutex;
    size_t jobsDone = 0, nextSource = 0;
    int64_t bytesDone = 0;
    // Reports finished sources in plan order; the caller must hold the mutex. If source 1 finishes
    // while source 0 still has jobs, nothing is reported until source 0 is done, and then both
    // are.
    const auto reportSources = [&] {
        while (nextSource < sourceCount && jobsLeft[nextSource] == 0) {
            if (observer) observer->sourceDone(plan, nextSource, jobsOf[nextSource], filesOf[nextSource], failedOf[nextSource]);
            ++nextSource;
        }
    };
    {
        // Leading sources without jobs are reported now, as no job may ever come along to do it.
        std::lock_guard<std::mutex> lock(mutex);
        reportSources();
    }
    // Each thread writes in a folder of its own, emptied after every block
    // (a folder per block would cost a creation and a removal each).
    parallelFor(plan.jobs.size(), options.jobs, stop, [&](size_t k, unsigned worker) {
        const size_t index = plan.jobs[k];
        const PlannedBlock& p = plan.blocks[index];
        BlockOutcome outcome;
        const std::string dir = work.path() + "/w" + std::to_string(worker);
        std::error_code ec;
        try {
            // create_directory returns false when the worker's folder is left from an earlier job,
            // so that case is checked apart from a real failure.
            if (!fs::create_directory(dir, ec) && !fs::is_directory(dir, ec))
                throw JobFailure{std::string(kUnableToCreate) + ": " + dir};
            exportBlock(plan, p, dir);
            moveIntoPlace(dir, outputDir, p.folder, outcome.files);
            for (const std::string& f : outcome.files)
                outcome.sha256.push_back(sha256OfFile(joinPath(outputDir, f)).value_or(std::string()));
            outcome.status = BlockOutcome::Status::Ok;
            const BatchSource& source = plan.sources[p.source];
            // A problem found in the source's structure comes before the check for an empty block.
            if (const auto s = source.suspects.find(p.number); s != source.suspects.end())
                outcome.suspect = s->second;
            else
                outcome.suspect = emptyBlockReason(source.mode, *p.block);
        } catch (const JobFailure& f) {
            outcome.status = BlockOutcome::Status::Failed;
            outcome.message = f.message;
        } catch (const std::exception& e) {
            outcome.status = BlockOutcome::Status::Failed;
            outcome.message = e.what();
        }
        // Runs after success and failure alike: the next job of this worker moves everything it
        // finds here, so leftovers would land among another block's files.
        emptyFolder(dir);
        // Messages name the files where they go, never the work folder.
        replaceAll(outcome.message, dir, joinPath(outputDir, p.folder));
        const BatchSource& source = plan.sources[p.source];
        // An inflated source is read from another path than the one the user gave, and the message
        // should show the latter.
        if (source.readPath != source.path) replaceAll(outcome.message, source.readPath, source.path);
        // Taken after the file work, so that threads wait for each other only during the
        // bookkeeping.
        std::lock_guard<std::mutex> lock(mutex);
        ++jobsDone;
        bytesDone += std::max<int64_t>(p.block->size, 0);
        // The counts are read before the outcome is moved away below, and updated before
        // reportSources, which passes them on.
        filesOf[p.source] += outcome.files.size();
        if (outcome.status == BlockOutcome::Status::Failed) ++failedOf[p.source];
        --jobsLeft[p.source];
        outcomes[index] = std::move(outcome);
        if (observer) observer->blockDone(plan, index, outcomes[index], jobsDone, bytesDone);
        reportSources();
    });
    return outcomes;
}

}  // namespace tavox
