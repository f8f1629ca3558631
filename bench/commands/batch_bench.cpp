// `tavox export` of a generated game folder with --jobs 2 beside --jobs 1,
// in the same run (wall time: BatchExport/jobs:2 against BatchExport/jobs:1
// is the speed-up on two cores). The folder's size in MiB is the
// TAVOX_BATCH_MIB environment variable (default 64).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "../assets/bench_files.h"
#include "batch_folder.h"
#include "cli/cli.h"

namespace tavox::bench {
namespace {

int64_t folderMib() {
    const char* v = std::getenv("TAVOX_BATCH_MIB");
    return v && std::atoll(v) > 0 ? std::atoll(v) : 64;
}

void BatchExport(benchmark::State& state) {
    const std::string folder = batchFolder(folderMib());
    const std::string out = benchDir() + "/batch-out";
    const std::string jobs = std::to_string(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(out);
        state.ResumeTiming();
        std::ostringstream o, e;
        if (runCli({"export", folder, "-o", out, "--jobs", jobs, "--quiet"}, o, e) != 0) state.SkipWithError(e.str().c_str());
    }
    state.SetBytesProcessed(state.iterations() * folderBytes(folder));
    std::filesystem::remove_all(out);
}
BENCHMARK(BatchExport)->ArgName("jobs")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace tavox::bench

BENCHMARK_MAIN();
