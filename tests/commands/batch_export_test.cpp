// `tavox export` on generated game folders: what lands where, the manifest
// against `tree --json`, the same bytes whatever the number of threads, and
// what a failing block, a full disk, an interruption or a symbolic link in
// the output folder leave behind.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "cli/cli.h"
#include "cli/demo.h"
#include "commands/batch_export.h"
#include "commands/safe_names.h"
#include "support/json_reader.h"
#include "support/test_support.h"
#include "support/writer_helpers.h"
#include "writers/containers.h"

namespace tavox {
namespace {

namespace fs = std::filesystem;
using test::Json;
using writers::Bytes;
using writers::EmbEntry;

struct CliRun {
    int rc;
    std::string out, err;
};

// Runs a command in this process and keeps its two streams apart, so that a test can check the
// printed listing and the error messages separately.
CliRun cli(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int rc = runCli(args, out, err);
    return {rc, out.str(), err.str()};
}

Json readJson(const std::string& path) {
    const Bytes b = writers::readFile(path);
    return Json::parse(std::string(b.begin(), b.end()));
}

// Every entry below `dir` (relative, '/'-separated, sorted): regular files,
// and anything else marked with a trailing '@'.
std::vector<std::string> treeOf(const fs::path& dir) {
    // Plain folders are walked but not listed, so an empty folder does not show up in the result.
    // Tests compare this list with the files a manifest names.
    std::vector<std::string> out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        // symlink_status looks at the link itself, not at its target. The iterator does not
        // descend into linked folders by default either, so a link to a folder gives one entry
        // such as "one.emb@" and nothing below it.
        const fs::file_status st = it->symlink_status();
        const std::string rel = it->path().lexically_relative(dir).generic_string();
        if (fs::is_regular_file(st))
            out.push_back(rel);
        else if (!fs::is_directory(st))
            out.push_back(rel + "@");
    }
    // Directory order is unspecified; sorting makes two listings comparable with ==.
    std::sort(out.begin(), out.end());
    return out;
}

// Maps each relative path to its bytes, so that comparing two maps checks names and contents at
// once. It is for trees of regular files: the '@' put after a link's name would become part of the
// path to read.
std::map<std::string, Bytes> contentsOf(const fs::path& dir) {
    std::map<std::string, Bytes> out;
    for (const std::string& f : treeOf(dir)) out[f] = writers::readFile((dir / f).string());
    return out;
}

// A file name near the longest a file system takes: its folder gets a shorter one.
const std::string kLongFileName = std::string(240, 'y') + ".emb";

// Entry names taken from a hostile file, beside good ones.
const std::vector<std::string> kHostileNames = {
    "good.dds", "../../evil.dds", "/etc/evil.dds", "C:\\evil.dds", "a/b/../../../evil.dds", "..", ".",
    "CON",      "nul.txt",        "com1.dds",      "ctl\x01\x1f.dds", "bad \xff\xfe utf8.dds",
    "floor.dds", "FLOOR.DDS",     "floor~2.dds",
};

Bytes hostileContainer(EndianMode mode) {
    std::vector<EmbEntry> entries;
    uint32_t colour = 0xFF102030;
    // The colour is raised before it is used, so the first picture is 0xFF112233 and each entry
    // gets its own bytes. Fifteen steps reach 0xFF1F3E5D, which leaves the alpha byte at FF.
    for (const std::string& name : kHostileNames) entries.push_back({writers::writeDdsSolid(4, 4, colour += 0x10203), name});
    const std::string text = "plain text, not a block";
    entries.push_back({Bytes(text.begin(), text.end()), std::string("notes.txt")});
    // An entry without a name has nothing to derive a file name from, which is the case the number
    // has to cover.
    entries.push_back({writers::writeDdsSolid(4, 4, 0xFF00FF00), std::nullopt});  // unnamed: its number
    return writers::writeEmb(mode, entries);
}

// The demo files of one byte order, with a hostile container and its
// compressed copy: the folder's path.
std::string makeGame(const test::TempDir& dir, EndianMode mode) {
    writeDemoFiles(dir.file("demo"));
    // The console folder is written inside the demo folder. Moving it out before anything is
    // exported leaves two sibling folders, so that exporting one does not take in files of the
    // other byte order.
    fs::rename(dir.file("demo/console"), dir.file("console"));
    const std::string game = dir.file(mode == EndianMode::Little ? "demo" : "console");
    const Bytes hostile = hostileContainer(mode);
    writers::writeFile(game + "/hostile.emb", hostile);
    // The same bytes go in once plain and once compressed, so both ways to the entries must give
    // the same names and files.
    writers::writeFile(game + "/hostile2.emb.emz", writers::writeEmz(hostile));
    writers::writeFile(game + "/" + kLongFileName, writers::writeEmb(mode, {{writers::writeDdsSolid(4, 4, 0xFF0000FF), std::string("x.dds")}}));
    return game;
}

std::vector<std::string> modeFlag(EndianMode mode) {
    return mode == EndianMode::Big ? std::vector<std::string>{"--big"} : std::vector<std::string>{};
}

// Builds the arguments in the order [--big] export INPUTS -o OUT --quiet, then whatever the test
// adds. Putting the extra options last lets a test pass flags with values, such as "--jobs" and
// "2".
CliRun exportGame(EndianMode mode, const std::vector<std::string>& inputs, const std::string& out,
               std::vector<std::string> more = {}) {
    std::vector<std::string> args = modeFlag(mode);
    args.push_back("export");
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.insert(args.end(), {"-o", out, "--quiet"});
    args.insert(args.end(), more.begin(), more.end());
    return cli(args);
}

// A component of an output path that is safe on every system.
bool isSafeComponent(const std::string& c) {
    // The 24 bytes over the limit leave room for what is added to a safe name afterwards, such as
    // the ".txt" of moves.bcm.txt or a "~2". The check for an empty component also makes the call
    // of back() below valid.
    if (c.empty() || c == "." || c == ".." || c.size() > kMaxSafeNameBytes + 24) return false;
    // Read as unsigned, the bytes of UTF-8 text are 0x80 or more and pass; as signed values they
    // could be negative and fail the test for control characters. '/' is not in the list because
    // the caller has already split the path at it.
    for (unsigned char ch : c)
        if (ch < 0x20 || ch == 0x7F || std::string("\\:*?\"<>|").find(static_cast<char>(ch)) != std::string::npos)
            return false;
    // Windows drops a dot or space at the end of a name, so two different names could end up as
    // one file there.
    return c.back() != '.' && c.back() != ' ';
}

// The manifest's files are exactly the files in the output folder, and
// every block matches the item of the same number in `tree --json` of its
// source.
void checkAgainstTree(EndianMode mode, const fs::path& out, const Json& manifest) {
    // The manifest does not list itself, so its own name is put in first to make the two lists
    // comparable.
    std::vector<std::string> listed{kManifestName};
    for (const Json& b : manifest["blocks"].items)
        if (b.has("files"))
            for (const Json& f : b["files"].items) listed.push_back(f.text);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(treeOf(out), listed);
    for (const std::string& f : listed) {
        // Splits the path at '/', so that each folder name is tested as well as the file name. An
        // absolute path would give an empty first component and fail.
        std::stringstream parts(f);
        for (std::string c; std::getline(parts, c, '/');) EXPECT_TRUE(isSafeComponent(c)) << f;
    }

    // The pointers lead into the documents kept in `trees`. A std::map does not move its elements
    // when others are added, so they stay valid while further sources are read.
    std::map<std::string, std::map<int, const Json*>> items;  // source -> number -> tree item
    std::map<std::string, Json> trees;
    // A std::function, because the lambda calls itself to go down through the children; a plain
    // `auto` lambda could not name itself in its own body.
    std::function<void(const std::string&, const Json&)> index = [&](const std::string& s, const Json& item) {
        items[s][item["number"].integer()] = &item;
        for (const Json& c : item["children"].items) index(s, c);
    };
    for (const Json& s : manifest["sources"].items) {
        std::vector<std::string> args = modeFlag(mode);
        args.insert(args.end(), {"tree", "--json", s["path"].text});
        const CliRun r = cli(args);
        // A failed ASSERT here leaves this helper only; the test that called it goes on with its
        // next line.
        ASSERT_EQ(r.rc, 0) << r.err;
        // The document is stored before it is indexed: pointers taken into a temporary would
        // dangle as soon as it is gone.
        trees[s["path"].text] = Json::parse(r.out);
        index(s["path"].text, trees[s["path"].text]["files"][0]["root"]);
    }
    std::map<std::string, size_t> counted;
    for (const Json& b : manifest["blocks"].items) {
        const std::string& source = b["source"].text;
        ++counted[source];
        // For a source that was not indexed, operator[] makes an empty map, so the next line
        // reports a failure and no exception is thrown.
        const auto it = items[source].find(b["number"].integer());
        ASSERT_NE(it, items[source].end()) << source << " " << b["number"].integer();
        const Json& item = *it->second;
        EXPECT_EQ(b["type"].text, item["type"].text);
        EXPECT_EQ(b["name"].text, item["name"].text);
        EXPECT_EQ(b["offset"].number, item["offset"].number);
        EXPECT_EQ(b["size"].number, item["size"].number);
    }
    // The loop above shows that the manifest's blocks exist in the tree. The counts cover the
    // other direction: a block present in the tree but left out of the manifest makes its source's
    // count too small.
    for (const auto& [source, numbers] : items) EXPECT_EQ(counted[source], numbers.size()) << source;
}

// The parameter is the byte order; it chooses the game folder, the way the hostile container is
// written and the --big flag.
class BatchExport : public ::testing::TestWithParam<EndianMode> {};

TEST_P(BatchExport, AGameFolderWithHostileNames) {
    const EndianMode mode = GetParam();
    test::TempDir dir;
    const std::string game = makeGame(dir, mode);
    const std::string out = dir.file("out");
    // Two jobs, so that names are also handed out correctly while blocks are exported side by
    // side.
    const CliRun r = exportGame(mode, {game}, out, {"--smd", "--jobs", "2"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const Json manifest = readJson(out + "/manifest.json");
    EXPECT_TRUE(manifest["complete"].boolean);
    for (const Json& b : manifest["blocks"].items) {
        // Some blocks carry no status, for instance a container that is only the parent of its
        // entries, so the field is looked for before it is read.
        if (b.has("status")) {
            EXPECT_EQ(b["status"].text, "ok") << b["treePath"].text;
        }
    }
    checkAgainstTree(mode, out, manifest);

    // Nothing outside the output folder: the game folder as the demo wrote it.
    for (const std::string& f : treeOf(dir.path())) {
        // rfind with position 0 tests for a prefix. Files under out/ are passed over because a
        // safe name there may rightly contain "evil", as .._.._evil.png does.
        if (f.rfind("out/", 0) != 0) {
            EXPECT_EQ(f.find("evil"), std::string::npos) << f;
        }
    }

    // Each hostile entry of the plain and the compressed container: its
    // exact name recorded, its picture under a safe name, in its folder.
    const std::string gameName = fs::path(game).filename().string();
    for (const std::string container : {"hostile.emb", "hostile2.emb.emz"}) {
        // Holds the lower-case form of the paths used so far. floor.dds and FLOOR.DDS would be one
        // file on a system that ignores case, and the entry floor~2.dds already holds the name
        // that numbering would give to the second of them.
        std::set<std::string> folded;
        size_t found = 0;
        for (const Json& b : manifest["blocks"].items) {
            if (b["source"].text != game + "/" + container || b["type"].text != "DDS") continue;
            const std::string& name = b["name"].text;
            // The unnamed entry is not in the list of hostile names; its number is checked further
            // down.
            if (name.empty()) continue;
            if (std::find(kHostileNames.begin(), kHostileNames.end(), name) == kHostileNames.end()) {
                ADD_FAILURE() << "unexpected name " << name;
                continue;
            }
            ++found;
            const std::string outputName = b["outputName"].text;
            // The flag must agree with the two names in both directions: set when they differ,
            // clear when the name could be kept.
            EXPECT_EQ(b["renamed"].boolean, outputName != name) << name;
            ASSERT_EQ(b["files"].size(), 1u) << name;
            const std::string file = b["files"][0].text;
            // The parent has to be exactly the container's folder. An entry such as
            // a/b/../../../evil.dds may neither leave that folder nor create folders inside it.
            EXPECT_EQ(fs::path(file).parent_path().generic_string(), gameName + "/" + container) << name;
            // Names that differ only in case get files that differ in more.
            std::string lower = file;
            // The cast to unsigned char is required: tolower is undefined for negative values,
            // which bytes such as 0xFF can be when char is signed.
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_TRUE(folded.insert(lower).second) << file;
        }
        // Shows that the loop really met all the names; an entry missing from the manifest would
        // otherwise go unnoticed.
        EXPECT_EQ(found, kHostileNames.size()) << container;
    }
    // The tree path of an entry keeps its exact name; the unnamed entry has its number.
    const auto blockNamed = [&](const std::string& name) -> const Json* {
        for (const Json& b : manifest["blocks"].items)
            if (b["source"].text == game + "/hostile.emb" && b["name"].text == name) return &b;
        // Null when there is no such block. The pointer leads into `manifest`, which outlives the
        // lambda's uses below.
        return nullptr;
    };
    for (const Json& s : manifest["sources"].items) {
        if (s["path"].text == game + "/" + kLongFileName) {
            EXPECT_EQ(s["folder"].text, gameName + "/" + safeFileName(kLongFileName));
        }
    }
    // Cutting takes bytes from the stem and keeps the extension: the 244-byte name becomes
    // kMaxSafeNameBytes long, its last four bytes being ".emb".
    EXPECT_EQ(safeFileName(kLongFileName), std::string(kMaxSafeNameBytes - 4, 'y') + ".emb");
    ASSERT_NE(blockNamed("bad \xff\xfe utf8.dds"), nullptr);
    // The container's name comes twice: first as the source file, then as the root block of its
    // tree. The invalid bytes stay in this field, unlike in the output name.
    EXPECT_EQ(blockNamed("bad \xff\xfe utf8.dds")->operator[]("treePath").text,
              gameName + "/hostile.emb/hostile.emb/bad \xff\xfe utf8.dds");
    // Each '/' becomes '_' and the dots stay, harmless once they are no longer a whole component.
    // The extension follows the format written, so .dds turns into .png.
    EXPECT_EQ(blockNamed("../../evil.dds")->operator[]("files")[0].text, gameName + "/hostile.emb/.._.._evil.png");
    // CON is a device name on Windows, with or without an extension, so CON.png would not do; the
    // '_' in front makes it an ordinary name.
    EXPECT_EQ(blockNamed("CON")->operator[]("files")[0].text, gameName + "/hostile.emb/_CON.png");
    EXPECT_EQ(blockNamed("")->operator[]("files")[0].text,
              gameName + "/hostile.emb/" + std::to_string(blockNamed("")->operator[]("number").integer()) + ".png");
}

INSTANTIATE_TEST_SUITE_P(BothOrders, BatchExport, ::testing::ValuesIn(test::kBothModes),
                         [](const auto& info) { return test::modeName(info.param); });

TEST(BatchExportRun, TheSameFilesAndManifestWhateverTheThreads) {
    test::TempDir dir;
    const std::string game = makeGame(dir, EndianMode::Little);
    std::map<std::string, Bytes> first;
    for (const char* jobs : {"1", "2", "4"}) {
        // Each run gets a fresh folder, so no file left by an earlier run can hide one that is
        // missing.
        const std::string out = dir.file(std::string("out") + jobs);
        const CliRun r = exportGame(EndianMode::Little, {game}, out, {"--smd", "--models", "gltf", "--textures", "both",
                                                                   "--jobs", jobs});
        ASSERT_EQ(r.rc, 0) << r.err;
        const std::map<std::string, Bytes> files = contentsOf(out);
        if (first.empty()) {
            first = files;
            // Guards against three empty exports that would compare as equal.
            EXPECT_GT(first.size(), 60u);
        } else {
            // The maps include manifest.json. It therefore has to be free of anything that differs
            // between the runs, such as the output path, the number of jobs or the order in which
            // blocks were finished.
            EXPECT_TRUE(files == first) << "--jobs " << jobs;
        }
    }
}

TEST(BatchExportRun, AFailingBlockIsRecordedAndTheOthersGoOn) {
    test::TempDir dir;
    // The text starts with "DDS ", the magic of the format, so the entry is taken for a texture
    // and fails only when it is decoded.
    const std::string bad = "DDS garbage that is no texture";
    const Bytes emb = writers::writeEmb(EndianMode::Little, {{writers::writeDdsSolid(4, 4, 0xFFFFFFFF), std::string("a.dds")},
                                                             {Bytes(bad.begin(), bad.end()), std::string("broken.dds")},
                                                             {writers::writeDdsSolid(4, 4, 0xFF000000), std::string("c.dds")}});
    const std::string path = dir.write("set.emb", emb);
    const std::string out = dir.file("out");
    const CliRun r = exportGame(EndianMode::Little, {path}, out);
    EXPECT_EQ(r.rc, 1);
    const Json manifest = readJson(out + "/manifest.json");
    // "complete" says that the run got to its end, not that all went well; the failure shows in
    // the exit status and in the block's own status.
    EXPECT_TRUE(manifest["complete"].boolean);
    std::map<std::string, std::string> status;
    for (const Json& b : manifest["blocks"].items)
        if (b.has("status")) status[b["name"].text] = b["status"].text;
    // Comparing the whole map also shows that these three are the only names with a status: the
    // container block has none.
    EXPECT_EQ(status, (std::map<std::string, std::string>{{"a.dds", "ok"}, {"broken.dds", "failed"}, {"c.dds", "ok"}}));
    for (const Json& b : manifest["blocks"].items) {
        if (b["name"].text == "broken.dds") {
            EXPECT_EQ(b["message"].text.rfind("Unable to decode texture", 0), 0u) << b["message"].text;
            EXPECT_EQ(b["files"].size(), 0u);
        }
    }
    // The failed block leaves neither a picture nor an empty file behind.
    EXPECT_EQ(treeOf(out), (std::vector<std::string>{"manifest.json", "set.emb/a.png", "set.emb/c.png"}));
}

// Textures kept as bytes, 64 KiB each, so that a small disk fills part way.
std::string bigTextures(const test::TempDir& dir) {
    std::vector<EmbEntry> entries;
    for (int i = 0; i < 10; ++i) {
        // 128 * 128 pixels of four bytes are 65536 bytes, plus the header. Ten such files need
        // over 640 KiB, while the disk in the next test has 300 KiB.
        std::vector<uint32_t> argb(128 * 128);
        // The product is cut to its low 32 bits, which gives scattered pixel values; adding i
        // makes the ten textures differ, so that a file holding another one's bytes would be
        // noticed.
        for (size_t k = 0; k < argb.size(); ++k) argb[k] = static_cast<uint32_t>(k * 2654435761u + i);
        entries.push_back({writers::writeDdsArgb(128, 128, argb), "t" + std::to_string(i) + ".dds"});
    }
    return dir.write("big.emb", writers::writeEmb(EndianMode::Little, entries));
}

TEST(BatchExportRun, AFullDiskLeavesWholeFilesAndTheirManifest) {
    // Room for about four of the ten textures: 300 * 1024 = 307200 bytes against some 65 KiB each.
    // Some blocks must therefore succeed and others fail.
    test::SmallFileSystem disk(300 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here";
    test::TempDir dir;
    const std::string source = bigTextures(dir);
    const std::string reference = dir.file("reference");
    // The same export on an ordinary disk gives the bytes that a whole file must have.
    ASSERT_EQ(exportGame(EndianMode::Little, {source}, reference, {"--textures", "dds", "--jobs", "1"}).rc, 0);
    const std::map<std::string, Bytes> whole = contentsOf(reference);

    const std::string out = disk.file("out");
    const CliRun r = exportGame(EndianMode::Little, {source}, out, {"--textures", "dds", "--jobs", "2"});
    EXPECT_EQ(r.rc, 1);
    // The manifest has to be readable although the disk ran full while the blocks were being
    // written.
    const Json manifest = readJson(out + "/manifest.json");
    size_t ok = 0, failed = 0;
    std::vector<std::string> listed{kManifestName};
    for (const Json& b : manifest["blocks"].items) {
        if (!b.has("status")) continue;
        if (b["status"].text == "ok") {
            ++ok;
            for (const Json& f : b["files"].items) listed.push_back(f.text);
        } else {
            ++failed;
            EXPECT_EQ(b["status"].text, "failed");
            // A failed block may not name files, not even ones it had begun.
            EXPECT_EQ(b["files"].size(), 0u);
        }
    }
    // Both kinds must occur, or the disk was too large or too small for this test to show
    // anything.
    EXPECT_GT(ok, 0u);
    EXPECT_GT(failed, 0u);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(treeOf(out), listed);  // no partial file, no work folder
    // A file cut short would differ from its reference here. The manifest is left out because it
    // records failures that the reference run did not have. at() throws for a file the reference
    // lacks.
    for (const auto& [name, bytes] : contentsOf(out)) {
        if (name != kManifestName) {
            EXPECT_TRUE(bytes == whole.at(name)) << name;
        }
    }
}

// Stops the run once `after` blocks are done.
class StopAfter : public BatchObserver {
public:
    // Keeps a reference, so the flag must outlive the observer. It is the same flag that is handed
    // to the planning and to the run.
    StopAfter(std::atomic<bool>& stop, size_t after) : stop_(stop), after_(after) {}
    void blockDone(const BatchPlan&, size_t, const BlockOutcome&, size_t done, int64_t) override {
        // With >= a block that finishes after the limit just sets the flag again. The flag is
        // atomic because the run reads it while other threads are at work.
        if (done >= after_) stop_ = true;
    }

private:
    std::atomic<bool>& stop_;
    size_t after_;
};

// Calls the planning, the run and the manifest writer directly, since the stop has to come after a
// known number of blocks, which a signal sent to the command could not ensure.
TEST(BatchExportRun, AnInterruptedRunKeepsWhatWasDoneAndSaysSo) {
    test::TempDir dir;
    const std::string source = bigTextures(dir);
    const std::string out = dir.file("out");
    ASSERT_EQ(createOutputFolder(out), "");
    BatchOptions options;
    options.jobs = 2;
    std::atomic<bool> stop{false};
    StopAfter observer(stop, 3);
    std::vector<BlockOutcome> outcomes;
    BatchPlan plan;
    {
        // The inner scope ends the work folder's life before the output folder is listed below;
        // files still lying in it would then count as unexpected.
        WorkFolder work;
        ASSERT_TRUE(work.create(out));
        bool interrupted = false;
        plan = planBatchExport({source}, out, options, work, &stop, &observer, interrupted);
        // Planning reads the same flag, but the observer sets it only once three blocks are done,
        // so it cannot have been stopped here.
        ASSERT_FALSE(interrupted);
        outcomes = runBatchExport(plan, out, options, work, &stop, &observer);
        // The last argument becomes the manifest's "complete"; an empty string means that the
        // manifest was written.
        ASSERT_EQ(writeManifest(out, work, plan, outcomes, options, false), "");
    }
    size_t done = 0, notDone = 0;
    std::vector<std::string> files{kManifestName};
    // plan.jobs holds the indices of the blocks to export, and outcomes is indexed by block, not
    // by position in the list of jobs.
    for (size_t j : plan.jobs) {
        if (outcomes[j].status == BlockOutcome::Status::Ok) {
            ++done;
            files.insert(files.end(), outcomes[j].files.begin(), outcomes[j].files.end());
        } else {
            EXPECT_EQ(outcomes[j].status, BlockOutcome::Status::NotDone);
            ++notDone;
        }
    }
    EXPECT_GE(done, 3u);
    // When the third block sets the flag, one more may be under way on the second thread, so the
    // count is three or four.
    EXPECT_LE(done, 4u);  // the block under way on the other thread is finished
    // None of the ten textures may be lost: each is either done or marked as not done.
    EXPECT_EQ(done + notDone, 10u);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(treeOf(out), files);
    const Json manifest = readJson(out + "/manifest.json");
    EXPECT_FALSE(manifest["complete"].boolean);
    size_t markedNotDone = 0;
    for (const Json& b : manifest["blocks"].items)
        if (b.has("status") && b["status"].text == "not done") ++markedNotDone;
    EXPECT_EQ(markedNotDone, notDone);
}

// Ctrl+C, and the reader of the output going away (a closed pipe), end the
// command as an interruption: a manifest, only whole files, no work folder.
class BatchExportSignal : public testing::TestWithParam<int> {};

TEST_P(BatchExportSignal, EndsTheCommandCleanly) {
    test::TempDir dir;
    std::vector<EmbEntry> entries;
    // Thousands of small textures on one thread keep the run going long enough for the signal to
    // arrive in the middle of it.
    for (int i = 0; i < 3000; ++i) entries.push_back({writers::writeDdsSolid(16, 16, 0xFF000000u + i), "t" + std::to_string(i) + ".dds"});
    const std::string source = dir.write("many.emb", writers::writeEmb(EndianMode::Little, entries));
    const std::string out = dir.file("out");
    // The signal goes to a child process, so the test program itself is not stopped by it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child leaves through _exit, which runs no destructors and no exit handlers: its copy
        // of `dir` must not delete the folder the parent is about to check.
        std::ostringstream o, e;
        ::_exit(runCli({"export", source, "-o", out, "--jobs", "1", "--quiet"}, o, e));
    }
    // Once the first file is in place.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code ec;
    // Waiting for t0.png makes sure that the command is past its start and has finished some work.
    // The error_code form of exists reports failure without throwing, and the deadline keeps a
    // child that never writes the file from hanging the test.
    while (!fs::exists(out + "/many.emb/t0.png", ec) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(child, GetParam());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must leave by its own exit; being killed by the signal would mean that nothing was
    // tidied up.
    ASSERT_TRUE(WIFEXITED(status));
    // Exit status 0 means that all the blocks were done before the signal had any effect, so there
    // is no interruption to examine.
    if (WEXITSTATUS(status) == 0) GTEST_SKIP() << "the run ended before the signal";
    // 130 is the shell's 128 + 2 for SIGINT. A closed pipe gives the same status, although SIGPIPE
    // has another number.
    EXPECT_EQ(WEXITSTATUS(status), 130);
    const Json manifest = readJson(out + "/manifest.json");
    EXPECT_FALSE(manifest["complete"].boolean);
    std::vector<std::string> files{kManifestName};
    size_t notDone = 0;
    for (const Json& b : manifest["blocks"].items) {
        if (!b.has("status")) continue;
        if (b["status"].text == "not done") ++notDone;
        for (const Json& f : b["files"].items) files.push_back(f.text);
    }
    EXPECT_GT(notDone, 0u);
    std::sort(files.begin(), files.end());
    // Equality works both ways: no listed file is missing, and nothing unlisted, such as a
    // half-written file, is left.
    EXPECT_EQ(treeOf(out), files);
}

INSTANTIATE_TEST_SUITE_P(BatchExportRun, BatchExportSignal, testing::Values(SIGINT, SIGPIPE),
                         [](const testing::TestParamInfo<int>& info) { return info.param == SIGINT ? "CtrlC" : "ClosedPipe"; });

TEST(BatchExportRun, NothingIsWrittenThroughASymbolicLinkInTheOutputFolder) {
    test::TempDir dir;
    const Bytes emb = writers::writeEmb(EndianMode::Little, {{writers::writeDdsSolid(4, 4, 0xFFFFFFFF), std::string("a.dds")},
                                                             {writers::writeDdsSolid(4, 4, 0xFF0000FF), std::string("b.dds")}});
    const std::string one = dir.write("one.emb", emb);
    const std::string two = dir.write("two.emb", emb);
    fs::create_directories(dir.file("victim"));
    const std::string victimFile = dir.write("victim/file", Bytes{1, 2, 3});
    const std::string out = dir.file("out");
    // This folder is real and holds a link, while one.emb below is itself a link: the two cases of
    // a link at the end of a path and one on the way to it.
    fs::create_directories(out + "/two.emb");
    fs::create_directory_symlink(dir.file("victim"), out + "/one.emb");  // a folder
    fs::create_symlink(victimFile, out + "/two.emb/b.png");               // a file
    fs::create_symlink(victimFile, out + "/manifest.json");               // the manifest

    const CliRun r = exportGame(EndianMode::Little, {one, two}, out);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(test::filesIn(dir.file("victim")), std::vector<std::string>{"file"});
    // Listing the folder would not show a file overwritten in place, so the bytes are compared
    // too.
    EXPECT_EQ(writers::readFile(victimFile), (Bytes{1, 2, 3}));
    // The links are still links, not replaced by files. two.emb/a.png was written, so a link
    // blocks the paths that go through it and not the rest of the run.
    EXPECT_EQ(treeOf(out), (std::vector<std::string>{"manifest.json@", "one.emb@", "two.emb/a.png", "two.emb/b.png@"}));
    EXPECT_NE(r.err.find("A symbolic link is in the way: one.emb/a.png"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("A symbolic link is in the way: two.emb/b.png"), std::string::npos) << r.err;
    // The manifest is reported with its full path, the blocks' files with paths relative to the
    // output folder.
    EXPECT_NE(r.err.find("A symbolic link is in the way: " + out + "/manifest.json"), std::string::npos) << r.err;
}

TEST(BatchExportRun, FiltersAndDryRun) {
    test::TempDir dir;
    const std::string game = makeGame(dir, EndianMode::Little);
    const std::string out = dir.file("out");
    const CliRun dry = exportGame(EndianMode::Little, {game + "/stage.emb", game + "/moves.bcm"}, out,
                               {"--dry-run", "--filter", "*/sky.dds", "--filter", "#BCM"});
    ASSERT_EQ(dry.rc, 0) << dry.err;
    // The listing appears in spite of --quiet. Inputs given as files have no game folder in front
    // of their paths, unlike the files of an exported folder.
    EXPECT_EQ(dry.out, "stage.emb/sky.png\nmoves.bcm/moves.bcm.txt\nmoves.bcm/moves.bcm.json\n");
    // A dry run must not even create the output folder.
    EXPECT_FALSE(fs::exists(out));
    // The same files for real, the others recorded as filtered out.
    ASSERT_EQ(exportGame(EndianMode::Little, {game + "/stage.emb", game + "/moves.bcm"}, out,
                         {"--filter", "*/sky.dds", "--filter", "#BCM"}).rc, 0);
    // The same three files as in the dry run, but in sorted order, which puts .json before .txt.
    EXPECT_EQ(treeOf(out), (std::vector<std::string>{"manifest.json", "moves.bcm/moves.bcm.json",
                                                     "moves.bcm/moves.bcm.txt", "stage.emb/sky.png"}));
    const Json manifest = readJson(out + "/manifest.json");
    for (const Json& b : manifest["blocks"].items) {
        // A block that was filtered out stays in the manifest, so a reader can tell it from one
        // that does not exist.
        if (b["name"].text == "floor.dds") {
            EXPECT_EQ(b["status"].text, "filtered out");
        }
    }
}

TEST(BatchExportRun, UsageErrors) {
    test::TempDir dir;
    const std::string out = dir.file("out");
    // The file named x does not exist, yet status 2 is expected and not the 1 of an unreadable
    // file: the arguments are judged before any input is opened.
    const std::vector<std::vector<std::string>> cases = {
        {"export", "-o", out},                                  // no FILE
        {"export", dir.file("x")},                             // no -o
        {"export", dir.file("x"), "-o", out, "--jobs", "0"},
        {"export", dir.file("x"), "-o", out, "--jobs", "2x"},
        {"export", dir.file("x"), "-o", out, "--models", "fbx"},
        {"export", dir.file("x"), "-o", out, "--textures", "tga"},
        {"export", dir.file("x"), "-o", out, "--filter"},
    };
    for (const auto& args : cases) {
        const CliRun r = cli(args);
        EXPECT_EQ(r.rc, 2) << args.back();
        EXPECT_NE(r.err.find("tavox: "), std::string::npos) << args.back();
    }
    // One check after the loop is enough, because the cases that name an output folder share this
    // one.
    EXPECT_FALSE(fs::exists(out));
    // A file that cannot be read: recorded, status 1, the manifest written.
    const CliRun r = cli({"export", dir.file("missing.emb"), "-o", out, "--quiet"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("Unable to open: " + dir.file("missing.emb")), std::string::npos) << r.err;
    const Json manifest = readJson(out + "/manifest.json");
    // The source keeps its place in the manifest with "listed" false, so an unreadable input is
    // not mistaken for an empty one.
    EXPECT_FALSE(manifest["sources"][0]["listed"].boolean);
    EXPECT_EQ(manifest["blocks"].size(), 0u);
}

// ---- Safe names and globs ----

TEST(SafeNames, UntrustedNamesBecomeOnePlainComponent) {
    // A separator, control character or invalid byte becomes one '_' each, so "\xc0\xaf" gives
    // two. Dots are replaced when they make up the whole name or end it. Device names count in any
    // case and with an extension or a space after them, but only as the whole stem: CONSOLE stays.
    // The DEL case is written as two literals because the 'b' after \x7f would be read as another
    // hex digit.
    const struct {
        std::string name, safe;
    } cases[] = {
        {"floor.dds", "floor.dds"},
        {"../../evil.dds", ".._.._evil.dds"},
        {"..", "__"},
        {".", "_"},
        {"/etc/passwd", "_etc_passwd"},
        {"C:\\win.ini", "C__win.ini"},
        {"a\x01\x1f\x7f" "b", "a___b"},
        {"bad \xff utf8", "bad _ utf8"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"\xc0\xaf", "__"},  // an overlong '/'
        {"CON", "_CON"},
        {"con.txt", "_con.txt"},
        {"Com1 .dds", "_Com1 .dds"},
        {"LPT\xc2\xb9", "_LPT\xc2\xb9"},
        {"CONSOLE", "CONSOLE"},
        {"name. ", "name__"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(safeFileName(c.name), c.safe) << c.name;
    // 200 + 2 + 100 + 4 = 306 bytes, well over the limit, so the stem must lose bytes while ".dds"
    // stays.
    const std::string cut = safeFileName(std::string(200, 'x') + "\xc3\xa9" + std::string(100, 'y') + ".dds");
    EXPECT_LE(cut.size(), kMaxSafeNameBytes);
    EXPECT_EQ(cut.substr(cut.size() - 4), ".dds");
    // The name has 159 + 2 + 2 = 163 bytes. Half of a two-byte character would be invalid UTF-8,
    // so it is dropped whole.
    EXPECT_EQ(safeFileName(std::string(159, 'x') + "\xc3\xa9" + "zz").size(), 159u);  // cut before the 'é'
    // The number goes before the extension, so the file keeps its type; a name without one gets it
    // at the end.
    EXPECT_EQ(numberedName("floor.dds", 2), "floor~2.dds");
    EXPECT_EQ(numberedName("noext", 3), "noext~3");
}

TEST(SafeNames, Globs) {
    const struct {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"*.dds", "game/stage.emb/floor.dds", true},  {"*.dds", "floor.png", false},
        {"game/*", "game/a/b", true},                 {"?oor.dds", "floor.dds", false},
        {"fl?or.dds", "floor.dds", true},             {"[a-f]loor*", "floor.dds", true},
        {"[!f]loor*", "floor.dds", false},            {"\\*", "*", true},
        {"\\*", "a", false},                          {"#EM?", "#EMB", true},
        {"*a*b*c", "xxaxxbxxc", true},                {"*a*b*c", "xxaxxcxxb", false},
        {"[", "[", true},                             {"", "", true},
    };
    for (const auto& c : cases) EXPECT_EQ(globMatch(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

}  // namespace
}  // namespace tavox
