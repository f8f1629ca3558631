/*
 * Runs the batch export and the import for the command line and turns their results into messages
 * and an exit status. An export plans its blocks, runs them and writes a manifest, while signals
 * set a shared flag that planning and running both receive. A dry run stops after the plan and
 * prints the output paths. Results go to the output stream, progress and errors to the error
 * stream, so the two can be redirected separately.
 */
#include "cli/export_command.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <ostream>

namespace tavox {

namespace {

// Global because a signal handler receives no context of its own.
std::atomic<bool> gInterrupted{false};

// Does nothing beyond the atomic store, since very little else is permitted inside a signal
// handler; the run has to look at the flag itself.
extern "C" void onInterrupt(int) { gInterrupted.store(true); }

// Ctrl+C (and a request to terminate, or the reader of our output going
// away) sets the stop flag while the run lasts, so that the run ends as it
// would on an interruption: nothing partial, a manifest, no work folder.
class InterruptGuard {
public:
    InterruptGuard() {
        // Cleared before the handlers go in, so that a stop from an earlier run in the same
        // process does not end this one.
        gInterrupted.store(false);
        for (size_t i = 0; i < std::size(kSignals); ++i) previous_[i] = std::signal(kSignals[i], onInterrupt);
    }
    ~InterruptGuard() {
        // SIG_ERR means that the handler could not be installed. It is not a handler that can be
        // put back, so the default takes its place.
        for (size_t i = 0; i < std::size(kSignals); ++i)
            std::signal(kSignals[i], previous_[i] == SIG_ERR ? SIG_DFL : previous_[i]);
    }

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
    // Runs parallel to kSignals: a signal added there needs a slot here, as both loops count by
    // kSignals.
    void (*previous_[4])(int) = {SIG_DFL, SIG_DFL, SIG_DFL, SIG_DFL};
};

// One decimal place: 1572864 bytes give "1.5".
std::string megabytes(int64_t bytes) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return buffer;
}

// The progress on the standard error: a bar redrawn in place on a
// terminal, else one line per source file once all its blocks are done.
class Progress : public BatchObserver {
public:
    Progress(std::ostream& err, bool terminal, bool quiet) : err_(err), terminal_(terminal), quiet_(quiet) {}

    // On a terminal the carriage return goes back to the start of the line and the escape sequence
    // clears what follows the new text, so a shorter message leaves no remains of a longer one.
    void inflated(const BatchSource& source, size_t done, size_t total) override {
        if (quiet_) return;
        if (terminal_)
            err_ << "\rinflating " << done << "/" << total << "\x1b[K" << std::flush;
        else
            err_ << "inflated " << source.path << "\n";
    }
    void planned(const BatchPlan& plan) override {
        // Kept as the totals of the bar, so planned must be called before the first blockDone.
        jobs_ = plan.jobs.size();
        bytes_ = plan.jobBytes;
        if (quiet_) return;
        for (const BatchSource& s : plan.sources)
            if (s.listed && s.orderChecked && s.found == ByteOrderFound::Undecided)
                err_ << (terminal_ ? "\r\x1b[K" : "") << s.path << ": byte order undecided (" << s.undecided
                     << "), read as " << (s.mode == EndianMode::Big ? "big-endian" : "little-endian") << "\n";
        if (!terminal_) return;
        err_ << "\r" << plan.sources.size() << " files, " << jobs_ << " blocks to export\x1b[K\n" << std::flush;
    }
    void blockDone(const BatchPlan& plan, size_t index, const BlockOutcome& outcome, size_t jobsDone,
                   int64_t bytesDone) override {
        if (outcome.status == BlockOutcome::Status::Failed || !outcome.suspect.empty()) {
            // Suspect blocks are reported below but not counted as failed.
            if (outcome.status == BlockOutcome::Status::Failed) failed_++;
            // Failures and suspect blocks are told even when the progress is not.
            if (terminal_ && !quiet_) err_ << "\r\x1b[K";
            // The index refers to plan.blocks, not to the position within plan.jobs. If a failed
            // block is also suspect, its failure message is the one shown.
            err_ << "tavox: " << plan.blocks[index].treePath << ": "
                 << (outcome.status == BlockOutcome::Status::Failed ? outcome.message : "suspect: " + outcome.suspect)
                 << "\n";
        }
        if (quiet_ || !terminal_) return;
        constexpr int kWidth = 30;
        // With no jobs the bar is full, which also avoids dividing by zero; 7 of 40 jobs fill 30 *
        // 7 / 40 = 5 places. jobsDone must not exceed jobs_, or the count of spaces below would go
        // negative and turn into a huge size.
        const int filled = jobs_ ? static_cast<int>(kWidth * jobsDone / jobs_) : kWidth;
        err_ << "\r[" << std::string(static_cast<size_t>(filled), '#') << std::string(static_cast<size_t>(kWidth - filled), ' ')
             << "] " << jobsDone << "/" << jobs_ << " blocks  " << megabytes(bytesDone) << "/" << megabytes(bytes_)
             << " MiB";
        if (failed_) err_ << "  " << failed_ << " failed";
        err_ << "\x1b[K" << std::flush;
    }
    void sourceDone(const BatchPlan& plan, size_t source, size_t blocks, size_t files, size_t failed) override {
        // The counterpart of the bar: these lines appear just where no bar is drawn.
        if (quiet_ || terminal_) return;
        const BatchSource& s = plan.sources[source];
        if (!s.listed) return;
        err_ << s.path << ": " << blocks << " blocks, " << files << " files";
        if (failed) err_ << ", " << failed << " failed";
        err_ << "\n";
    }
    void finish() {
        // Leaves the line of the bar, so that later messages do not run into it.
        if (!quiet_ && terminal_) err_ << "\n";
    }

private:
    std::ostream& err_;
    bool terminal_;
    bool quiet_;
    size_t jobs_ = 0;
    int64_t bytes_ = 0;
    size_t failed_ = 0;
};

}  // namespace

int runExport(const BatchRequest& request, std::ostream& out, std::ostream& err, bool terminal) {
    // Declared first and so destroyed last: the signals stay caught until the work folder object
    // is gone.
    InterruptGuard guard;
    Progress progress(err, terminal, request.quiet);
    WorkFolder work;
    // A dry run puts its work folder among the temporary files, so the output folder is not even
    // created.
    if (request.dryRun) {
        std::error_code ec;
        if (!work.create(std::filesystem::temp_directory_path(ec).string())) {
            err << "tavox: Unable to create a work folder\n";
            return 1;
        }
    } else {
        // An empty message means success. This has to come first, as the work folder is made
        // inside the output folder.
        if (const std::string message = createOutputFolder(request.outputDir); !message.empty()) {
            err << "tavox: " << message << "\n";
            return 1;
        }
        if (!work.create(request.outputDir)) {
            err << "tavox: Unable to create a work folder in " << request.outputDir << "\n";
            return 1;
        }
    }
    bool interrupted = false;
    const BatchPlan plan = planBatchExport(request.inputs, request.outputDir, request.options, work, &gInterrupted,
                                           &progress, interrupted);
    bool failed = false;
    for (const BatchSource& s : plan.sources) {
        // A source with a message makes the exit status 1 but does not stop the others from being
        // exported.
        if (s.message.empty()) continue;
        failed = true;
        err << "tavox: " << s.message << ": " << s.path << "\n";
    }
    if (request.dryRun) {
        for (size_t index : plan.jobs) {
            const PlannedBlock& p = plan.blocks[index];
            for (const std::string& f : p.outputs) out << (p.folder.empty() ? f : p.folder + "/" + f) << "\n";
        }
        // An interruption outranks a failure, here and at the end. 130 is the shell's convention
        // for Ctrl+C, 128 plus signal number 2, and is returned for the other caught signals as
        // well.
        return interrupted ? 130 : failed ? 1 : 0;
    }
    // One outcome per planned block, indexed like plan.blocks, so the manifest can still be
    // written when an interruption during planning skips the run.
    std::vector<BlockOutcome> outcomes(plan.blocks.size());
    if (!interrupted) outcomes = runBatchExport(plan, request.outputDir, request.options, work, &gInterrupted, &progress);
    progress.finish();
    // The variable has so far covered planning alone; the flag adds a signal that came during the
    // run.
    interrupted = interrupted || gInterrupted.load();
    for (size_t index : plan.jobs)
        if (outcomes[index].status == BlockOutcome::Status::Failed) failed = true;
    // Written after an interruption too; the last argument then tells that the run was not
    // complete.
    const std::string message =
        writeManifest(request.outputDir, work, plan, outcomes, request.options, !interrupted);
    if (!message.empty()) {
        err << "tavox: " << message << "\n";
        failed = true;
    }
    if (interrupted) {
        err << "tavox: interrupted; the manifest lists what was done\n";
        return 130;
    }
    return failed ? 1 : 0;
}

}  // namespace tavox

namespace tavox {

namespace {

// Reports each import target on the error stream as it finishes. A target's message is shown even
// when quiet; the count of changes is not.
class ImportProgress : public ImportObserver {
public:
    ImportProgress(std::ostream& err, bool quiet) : err_(err), quiet_(quiet) {}
    void targetDone(const ImportManifest& m, const ImportTarget& t, size_t, size_t) override {
        const std::string& path = m.sources[t.source].path;
        if (!t.message.empty())
            err_ << "tavox: " << path << ": " << t.message << "\n";
        else if (!quiet_)
            err_ << path << ": " << t.changes.size() << (t.changes.size() == 1 ? " change" : " changes") << " put back\n";
    }

private:
    std::ostream& err_;
    bool quiet_;
};

}  // namespace

int runImportCommand(const std::string& dir, const ImportOptions& options, bool quiet, std::ostream& out,
                     std::ostream& err) {
    ImportProgress progress(err, quiet);
    const ImportRun run = runImport(dir, options, &progress);
    // A refusal ends the command before any target is looked at.
    if (!run.refusal.empty()) {
        err << "tavox: " << run.refusal << "\n";
        return 1;
    }
    if (options.dryRun) {
        for (const ImportTarget& t : run.targets) {
            // Changes go to the output stream, one per line, while the messages of failed targets
            // go to the error stream.
            for (const ImportChange& c : t.changes) out << importChangeLine(run.manifest, t, c) << "\n";
            if (!t.message.empty()) err << "tavox: " << run.manifest.sources[t.source].path << ": " << t.message << "\n";
        }
    } else if (run.targets.empty() && !quiet) {
        // Told for a real run only; a dry run without changes prints nothing.
        err << "nothing changed since the export\n";
    }
    return run.failed() ? 1 : 0;
}

}  // namespace tavox
