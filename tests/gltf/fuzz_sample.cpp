// Exports a sample of the glTF fuzz target's corpus, for the validator:
// the seeds our writers make, deterministic mutations of each, and files of
// a grown corpus when there is one.
//   gltf_fuzz_sample OUT_DIR [CORPUS_DIR]
// Every export lands in OUT_DIR (NNNN.glb, or NNNN/fuzz.gltf with its
// files); an input that is refused must say why (exit status 1 otherwise).

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/corpus.h"
#include "fuzz/gltf_input.h"
#include "gltf/files.h"
#include "support/writer_helpers.h"

namespace fs = std::filesystem;
using tavox::writers::Bytes;

namespace {

// A small deterministic generator (xorshift).
struct Random {
    // Must not start at 0: shifts and exclusive ors of 0 give 0 again, so every draw would be the
    // same.
    uint64_t state;
    uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    size_t below(size_t n) { return n ? static_cast<size_t>(next() % n) : 0; }
};

// Returns count altered copies of the seed. The generator is passed by reference and moves on
// between calls, so the results depend on the order in which the seeds are handled.
std::vector<Bytes> mutations(const Bytes& seed, Random& random, int count) {
    std::vector<Bytes> out;
    for (int i = 0; i < count; ++i) {
        Bytes b = seed;
        const int edits = 1 + static_cast<int>(random.below(8));
        for (int e = 0; e < edits && b.size() > 5; ++e) {
            // Edits start at byte 5, so the first five bytes keep the seed's values. The loop's
            // size check keeps this range from being empty.
            const size_t at = 5 + random.below(b.size() - 5);
            switch (random.below(4)) {
                case 0: b[at] ^= static_cast<uint8_t>(1u << random.below(8)); break;
                case 1: b[at] = 0xFF; break;
                case 2: b[at] = 0; break;
                default: b[at] = static_cast<uint8_t>(random.next()); break;
            }
        }
        // About one copy in five is cut short. The new length runs from 5 to one less than the
        // old: 10 bytes become 5 to 9.
        if (random.below(5) == 0 && b.size() > 6) b.resize(5 + random.below(b.size() - 5));
        out.push_back(std::move(b));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const fs::path out = argv[1];
    // Everything in OUT_DIR is deleted first, so a grown corpus must not be kept inside it.
    fs::remove_all(out);
    fs::create_directories(out);
    tavox::fuzzing::writeSeedCorpora((out / "seeds").string());

    std::vector<Bytes> inputs;
    Random random{0x9E3779B97F4A7C15ull};
    std::vector<fs::path> seeds;
    for (const auto& e : fs::directory_iterator(out / "seeds" / "fuzz_gltf")) seeds.push_back(e.path());
    // Directory order is unspecified. Sorting gives each seed the same random draws and each input
    // the same number on every run.
    std::sort(seeds.begin(), seeds.end());
    for (const fs::path& p : seeds) {
        const Bytes seed = tavox::writers::readFile(p.string());
        inputs.push_back(seed);
        for (Bytes& m : mutations(seed, random, 40)) inputs.push_back(std::move(m));
    }
    if (argc > 2 && fs::is_directory(argv[2])) {
        std::vector<fs::path> grown;
        for (const auto& e : fs::directory_iterator(argv[2])) grown.push_back(e.path());
        std::sort(grown.begin(), grown.end());
        // The division rounds down, so the sample can exceed 200: 1000 files give a step of 5 and
        // 200 inputs, but 399 give a step of 1 and are all taken.
        const size_t step = std::max<size_t>(1, grown.size() / 200);  // about 200 of them
        for (size_t i = 0; i < grown.size(); i += step) inputs.push_back(tavox::writers::readFile(grown[i].string()));
    }
    fs::remove_all(out / "seeds");

    int exported = 0, refused = 0, silent = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const tavox::fuzzing::GltfExport e = tavox::fuzzing::exportGltfInput(inputs[i].data(), inputs[i].size());
        // Input that cannot be read as a source is neither an export nor a refusal, so the totals
        // printed at the end may add up to less than the inputs.
        if (!e.read) continue;
        if (!e.result.ok) {
            ++refused;
            if (e.result.error.empty()) {
                ++silent;
                std::fprintf(stderr, "input %zu refused without a message\n", i);
            }
            continue;
        }
        char name[32];
        // Files are named after the input's index, which the messages also use; skipped inputs
        // leave gaps in the numbering.
        std::snprintf(name, sizeof name, "%04zu", i);
        fs::path path;
        if (e.form == tavox::gltf::Form::Binary) {
            path = out / (std::string(name) + ".glb");
        } else {
            // Each export gets its own folder because its side files are named from the same stem
            // and would overwrite those of other exports.
            fs::create_directories(out / name);
            path = out / name / "fuzz.gltf";
        }
        const tavox::gltf::WriteResult w = tavox::gltf::writeDocument(e.result.document, e.form, path.string());
        // A failed write ends the run at once, while silent refusals are counted to the end and
        // decide the exit status.
        if (!w.ok) {
            std::fprintf(stderr, "input %zu: %s: %s\n", i, w.error.c_str(), w.errorPath.c_str());
            return 1;
        }
        ++exported;
    }
    std::printf("%zu inputs: %d exported, %d refused with a message\n", inputs.size(), exported, refused - silent);
    return silent ? 1 : 0;
}
