// OBJ injection when writing fails at each step: the backup cannot be
// opened, the new file cannot be created, a write fails after any number of
// bytes, the disk is really full. After each failure the model file holds
// its original bytes and its directory holds exactly the files it held
// before: no partial file at the path, no backup left holding the only copy.

#include <gtest/gtest.h>

#include "commands/commands.h"
#include "assets/edits.h"
#include "commands/commands.h"
#include "model/obj_import.h"
#include "model_fixtures.h"
#include "support/test_support.h"
#include "support/writer_helpers.h"

namespace tavox::test {
namespace {

using writers::Bytes;

class ObjInjectFaults : public ::testing::TestWithParam<EndianMode> {
protected:
    ObjInjectFaults() : session(ui) {
        session.setEndianMode(GetParam());
    }
    ~ObjInjectFaults() override { ioFaults().clear(); }
    EndianMode mode() const { return GetParam(); }

    // A model of two parts in `folder`; returns the second part's block, a
    // mesh of `count` vertices, and writes `obj` with moved positions for it.
    AssetBlock loadModel(const std::string& folder, int count) {
        const Bytes first = writers::writeEmg(mode(), numberedMesh(40, 3, {0, 1, 2}));
        const Bytes second = writers::writeEmg(mode(), numberedMesh(64, count, {0, 1, 2}));
        path = folder + "/hero.obj.emo";
        original = writers::writeEmo(mode(), {first, second});
        EXPECT_TRUE(writers::writeFile(path, original));
        EXPECT_TRUE(session.loadFile(path));
        std::string text;
        for (int i = 0; i < count; ++i) text += "v " + std::to_string(i) + ".5 -2 " + std::to_string(3 * i) + "\n";
        obj = folder + "/part.obj";
        EXPECT_TRUE(writers::writeFile(obj, Bytes(text.begin(), text.end())));
        return *session.tree().topLevelItems().back()->children().at(0)->block()->children.at(1);
    }

    ScriptedInterface ui;
    Session session;
    TempDir dir;
    std::string path, obj;
    Bytes original;
};
INSTANTIATE_TEST_SUITE_P(Both, ObjInjectFaults, ::testing::ValuesIn(kBothModes),
                         [](const auto& info) { return modeName(info.param); });

TEST_P(ObjInjectFaults, NothingIsLostAtAnyFailure) {
    const AssetBlock block = loadModel(dir.path().string(), 6);
    const Bytes objBytes = writers::readFile(obj);
    const std::vector<std::string> before = filesIn(dir.path());
    const auto size = static_cast<int64_t>(original.size());

    const std::vector<Fault> faults = rewriteFaults(path, size);

    for (const Fault& f : faults) {
        ui.messages.clear();
        ui.openAnswers = {obj};
        f.arm();
        const bool done = session.report(injectBlock(session, block));
        ioFaults().clear();
        EXPECT_EQ(writers::readFile(obj), objBytes) << f.what;
        if (f.message.empty()) {
            EXPECT_TRUE(done) << f.what;
            EXPECT_TRUE(ui.messages.empty()) << f.what;
            EXPECT_EQ(writers::readFile(path + ".bak1"), original) << f.what;
            EXPECT_NE(writers::readFile(path), original) << f.what;
            continue;
        }
        EXPECT_FALSE(done) << f.what;
        ASSERT_EQ(ui.messages.size(), 1u) << f.what;
        EXPECT_EQ(ui.messages[0].text, f.message) << f.what;
        EXPECT_EQ(ui.messages[0].title, path) << f.what;
        EXPECT_EQ(writers::readFile(path), original) << f.what;
        EXPECT_EQ(filesIn(dir.path()), before) << f.what;
    }
}

TEST_P(ObjInjectFaults, FullDiskLosesNothing) {
    SmallFileSystem disk(512 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
    const std::string root = disk.file("");
    const AssetBlock block = loadModel(root.substr(0, root.size() - 1), 1500);  // about 100 KiB
    for (size_t leave : {size_t{0}, size_t{4096}, original.size() / 2, original.size() - 4096}) {
        disk.fill("filler", leave);
        const std::vector<std::string> before = filesIn(root);
        ui.messages.clear();
        ui.openAnswers = {obj};
        EXPECT_FALSE(session.report(injectBlock(session, block))) << leave;
        ASSERT_EQ(ui.messages.size(), 1u) << leave;
        EXPECT_EQ(ui.messages[0].text, kUnableToWrite) << leave;
        EXPECT_EQ(ui.messages[0].title, path);
        EXPECT_EQ(writers::readFile(path), original) << leave;
        EXPECT_EQ(filesIn(root), before) << leave;
        std::filesystem::remove(disk.file("filler"));
    }
    ui.openAnswers = {obj};
    EXPECT_TRUE(session.report(injectBlock(session, block)));
    EXPECT_EQ(writers::readFile(path + ".bak1"), original);
}

}  // namespace
}  // namespace tavox::test
