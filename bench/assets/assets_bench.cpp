// Listing, inflation, injection and checking, each beside its floor:
//   List/Big vs List/Little; Inflate/File vs Inflate/ZlibInMemory;
//   Inject/SameSize and Inject/Resize (an entry near the start grown, the
//   container re-laid out) vs Inject/Cp (a plain copy of the same file);
//   Verify vs Tree (listing the same 256 MiB container).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <zlib.h>

#include <filesystem>

#include "commands/commands.h"
#include "assets/edits.h"
#include "assets/files.h"
#include "commands/session.h"
#include "commands/tree_readers.h"
#include "commands/verify.h"
#include "bench_files.h"
#include "support/writer_helpers.h"
#include "writers/containers.h"

// POSIX leaves this declaration to the program. CopyWithCp passes it on, so the spawned cp runs
// with this process's environment.
extern char** environ;

namespace tavox::bench {
namespace {

constexpr int64_t k64M = 64 << 20;
constexpr int64_t k256M = int64_t{256} << 20;

// The container is made or found before the loop, so the timing covers building the tree and
// dropping it again at the end of each pass. Both byte orders get the same number and size of
// entries, which keeps the two figures comparable.
void List(benchmark::State& state, EndianMode mode) {
    const std::string path = containerFile(mode, k64M, 4096);
    size_t items = 0;
    for (auto _ : state) {
        ContainerViewer tree;
        if (!tree.openFileIntoTree(mode, path)) state.SkipWithError("listing failed");
        // Entries hang two levels below the top-level item, the same path InjectResize takes to
        // pick one. The count goes into a counter, so a listing that stops short shows in the
        // results.
        items = tree.topLevelItems()[0]->children()[0]->children().size();
    }
    state.counters["entries"] = static_cast<double>(items);
}
BENCHMARK_CAPTURE(List, Little, EndianMode::Little)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(List, Big, EndianMode::Big)->Unit(benchmark::kMillisecond);

// inflateEmz replaces the packed file with its inflated form, so every pass needs a fresh packed
// copy. The copying and the removal of the ".compressed" file happen with the clock stopped.
void InflateFile(benchmark::State& state) {
    const std::string source = emzFile(k64M);
    const std::string work = benchDir() + "/inflate-work.emb";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(work + ".compressed");
        std::filesystem::copy_file(source, work, std::filesystem::copy_options::overwrite_existing);
        state.ResumeTiming();
        if (!inflateEmz(work)) state.SkipWithError("inflation failed");
    }
    // By now the work file holds the inflated content, so the rate counts bytes produced, as
    // Inflate/ZlibInMemory does with total_out.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(work)));
}
BENCHMARK(InflateFile)->Name("Inflate/File")->Unit(benchmark::kMillisecond)->UseRealTime();

void InflateZlibInMemory(benchmark::State& state) {
    const writers::Bytes packed = writers::readFile(emzFile(k64M));
    // Twice the nominal size leaves room for what emzFile adds beyond 64 MiB, since the single
    // Z_FINISH call below must fit the whole output in this buffer.
    writers::Bytes out(static_cast<size_t>(k64M) * 2);
    size_t produced = 0;
    for (auto _ : state) {
        z_stream z{};
        // Negative window bits select raw deflate with a 32 KiB window and no zlib header or
        // checksum. The stream itself starts 16 bytes into the file, hence the offset on both
        // input fields. The zeroed z_stream makes zlib use its default allocators.
        inflateInit2(&z, -15);
        z.next_in = const_cast<Bytef*>(packed.data() + 16);
        z.avail_in = static_cast<uInt>(packed.size() - 16);
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("zlib failed");
        produced = z.total_out;
        inflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(produced));
}
BENCHMARK(InflateZlibInMemory)->Name("Inflate/ZlibInMemory")->Unit(benchmark::kMillisecond)->UseRealTime();

// Stands in for the user: dialogs return a preset answer at once, and a message box is kept as
// text for SkipWithError instead of stopping the run. Only the latest message survives.
class QuietInterface : public UserInterface {
public:
    std::string answer;
    std::string openDialog(const std::string&, const std::string&) override { return answer; }
    std::string saveDialog(const std::string&, const std::string&) override { return answer; }
    void messageBox(const std::string& text, const std::string& title, MessageIcon) override {
        failure = text + ": " + title;
    }
    std::string failure;
};

// The replacement is exactly as long as the block, 1 MiB at offset 128 MiB, so nothing in the file
// moves and one working copy serves all passes.
void InjectSameSize(benchmark::State& state) {
    const std::string source = plainFile(k256M);
    const std::string work = benchDir() + "/inject-work.bin";
    const std::string replacement = benchDir() + "/inject-block.bin";
    writers::writeFile(replacement, writers::Bytes(1 << 20, 0xCD));
    std::filesystem::copy_file(source, work, std::filesystem::copy_options::overwrite_existing);
    QuietInterface ui;
    ui.answer = replacement;
    Session session(ui);
    AssetBlock block{"b", "DDS", k256M / 2, 1 << 20, {}, work};
    for (auto _ : state) {
        if (!session.report(runRequest(session, {Command::Inject, block, replacement}))) state.SkipWithError(ui.failure.c_str());
        state.PauseTiming();
        // Cleared off the clock so that the next pass again starts without a ".bak1" beside the
        // work file.
        std::filesystem::remove(work + ".bak1");
        state.ResumeTiming();
    }
    std::filesystem::remove(work);
    // The whole file is counted although only 1 MiB is replaced, which puts the rate on the same
    // scale as Inject/Cp.
    state.SetBytesProcessed(state.iterations() * k256M);
}
BENCHMARK(InjectSameSize)->Name("Inject/SameSize")->Unit(benchmark::kMillisecond)->UseRealTime();

// A 256 MiB container whose second entry grows by 5000 bytes: every entry
// after it moves.
void InjectResize(benchmark::State& state) {
    const std::string source = texturesFile(EndianMode::Little, k256M, 4096);
    const std::string work = benchDir() + "/resize-work.emb";
    const std::string replacement = benchDir() + "/resize-block.bin";
    std::filesystem::copy_file(source, work, std::filesystem::copy_options::overwrite_existing);
    QuietInterface ui;
    Session session(ui);
    if (!session.loadFile(work)) state.SkipWithError("listing failed");
    // Index 1 is a plain texture, while index 0 is one of the nested containers. The block is
    // copied out of the tree because closeAll in the loop drops the items.
    const AssetBlock entry = *session.tree().topLevelItems()[0]->children()[0]->children()[1]->block();
    writers::Bytes bytes = writers::readFile(source);
    // The offsets were read from the work file but hold for the source too, as one is a copy of
    // the other.
    bytes = writers::Bytes(bytes.begin() + entry.offset, bytes.begin() + entry.offset + entry.size);
    bytes.resize(bytes.size() + 5000, 0x5A);
    writers::writeFile(replacement, bytes);
    CommandRequest request{Command::Inject, entry, replacement, &formOf(FormId::SameSizeBytes)};
    // The new bytes are 5000 longer than the entry, so the request has to allow a change of size.
    request.resize = true;
    for (auto _ : state) {
        state.PauseTiming();
        // The last pass moved the entries, so the original file must be back before it is listed
        // again. The order matters: loading first would describe the old layout. With the file
        // restored, the offsets held in the request are right for every pass.
        std::filesystem::copy_file(source, work, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::remove(work + ".bak1");
        session.tree().closeAll();
        session.loadFile(work);
        state.ResumeTiming();
        if (!session.report(runRequest(session, request))) state.SkipWithError(ui.failure.c_str());
    }
    std::filesystem::remove(work);
    std::filesystem::remove(work + ".bak1");
    state.SetBytesProcessed(state.iterations() * k256M);
}
BENCHMARK(InjectResize)->Name("Inject/Resize")->Unit(benchmark::kMillisecond)->UseRealTime();

// It reads a texturesFile because containerFile forces its plain entries to an exact length, and
// here a single reported problem fails the benchmark.
void Verify(benchmark::State& state) {
    const std::string path = texturesFile(EndianMode::Little, k256M, 4096);
    for (auto _ : state) {
        const VerifyReport report = verifyFile(EndianMode::Little, path);
        if (!report.problems.empty()) state.SkipWithError(verifyLine(report, report.problems[0]).c_str());
    }
    state.SetBytesProcessed(state.iterations() * k256M);
}
BENCHMARK(Verify)->Name("Verify/Verify")->Unit(benchmark::kMillisecond)->UseRealTime();

// What `tavox tree` does: the file listed with every format's reader.
void Tree(benchmark::State& state) {
    const std::string path = texturesFile(EndianMode::Little, k256M, 4096);
    for (auto _ : state) {
        // A new viewer each pass starts from an empty tree, so setting up the readers is part of
        // the time.
        ContainerViewer tree(formatTreeReaders());
        if (!tree.openFileIntoTree(EndianMode::Little, path)) state.SkipWithError("listing failed");
    }
    state.SetBytesProcessed(state.iterations() * k256M);
}
BENCHMARK(Tree)->Name("Verify/Tree")->Unit(benchmark::kMillisecond)->UseRealTime();

// The figure includes starting the process and waiting for it to end, as well as the copy.
// Removing the target off the clock makes cp create the file anew each time.
void CopyWithCp(benchmark::State& state) {
    const std::string source = plainFile(k256M);
    const std::string target = benchDir() + "/cp-work.bin";
    for (auto _ : state) {
        pid_t pid;
        const char* argv[] = {"cp", source.c_str(), target.c_str(), nullptr};
        if (posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) state.SkipWithError("cp");
        int status = 0;
        waitpid(pid, &status, 0);
        state.PauseTiming();
        std::filesystem::remove(target);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * k256M);
}
// Real time is essential here: the copying is done by a child process, whose CPU time would not
// appear in this one's.
BENCHMARK(CopyWithCp)->Name("Inject/Cp")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tavox::bench

BENCHMARK_MAIN();
