// Every way the writing of an edit can fail, one after another: the backup
// cannot be opened, the new file cannot be created, a write fails after any
// number of bytes, the disk is really full. After each failure the file's
// path holds its original bytes and the directory holds exactly the files it
// held before: no partial file at the path, no backup left holding the only
// copy.

#include <gtest/gtest.h>

#include "commands/commands.h"
#include "assets/edits.h"
#include "commands/session.h"
#include "support/test_support.h"
#include "support/writer_helpers.h"
#include "writers/containers.h"

namespace tavox {
namespace {

using writers::Bytes;
using writers::ByteWriter;

using test::Fault;
using test::rewriteFaults;

class EditFaults : public ::testing::TestWithParam<EndianMode> {
protected:
    EditFaults() { session.setEndianMode(GetParam()); }
    ~EditFaults() override { ioFaults().clear(); }
    EndianMode mode() const { return GetParam(); }

    // A container of three textures at `dirPath`; returns the middle entry.
    AssetBlock loadStage(const std::string& dirPath, uint32_t side) {
        texture = writers::writeDdsSolid(side, side, 0xFF00FF00);
        original = writers::writeEmb(mode(), {{writers::writeDdsSolid(4, 4, 0xFF0000FF), "a.dds"}, {texture, "b.dds"},
                                              {writers::writeDdsSolid(2, 2, 0xFFFFFFFF), "c.dds"}});
        path = dirPath + "/stage.emb";
        EXPECT_TRUE(writers::writeFile(path, original));
        EXPECT_TRUE(session.loadFile(path));
        return *session.tree().topLevelItems().back()->children()[0]->block()->children[1];
    }

    test::ScriptedInterface ui;
    Session session{ui};
    test::TempDir dir;
    std::string path;
    Bytes original, texture;
};
INSTANTIATE_TEST_SUITE_P(BothOrders, EditFaults, ::testing::ValuesIn(test::kBothModes),
                         [](const auto& info) { return test::modeName(info.param); });

TEST_P(EditFaults, SameSizeInjectionLosesNothingAtAnyFailure) {
    const AssetBlock target = loadStage(dir.path().string(), 4);
    const Bytes replacement = writers::writeDdsSolid(4, 4, 0xFF123456);
    const std::string source = dir.write("new.dds", replacement);
    Bytes injected = original;
    std::copy(replacement.begin(), replacement.end(), injected.begin() + target.offset);
    const std::vector<std::string> before = test::filesIn(dir.path());

    for (const Fault& f : rewriteFaults(path, static_cast<int64_t>(original.size()))) {
        ui.messages.clear();
        ui.openAnswers = {source};
        f.arm();
        const bool done = session.report(injectBlock(session, target));
        ioFaults().clear();
        EXPECT_EQ(writers::readFile(source), replacement) << f.what;
        if (f.message.empty()) {
            EXPECT_TRUE(done) << f.what;
            EXPECT_EQ(writers::readFile(path), injected) << f.what;
            EXPECT_EQ(writers::readFile(path + ".bak1"), original) << f.what;
            continue;
        }
        EXPECT_FALSE(done) << f.what;
        ASSERT_EQ(ui.messages.size(), 1u) << f.what;
        EXPECT_EQ(ui.messages[0].text, f.message) << f.what;
        EXPECT_EQ(ui.messages[0].title, path) << f.what;
        EXPECT_EQ(writers::readFile(path), original) << f.what;
        EXPECT_EQ(test::filesIn(dir.path()), before) << f.what;
    }
}

// A mesh block whose visibility flag (offset 6) is `flag`.
Bytes meshWithFlag(EndianMode mode, uint16_t flag) {
    ByteWriter w(mode);
    for (char c : {'#', 'E', 'M', 'G'}) w.u8(static_cast<uint8_t>(c));
    w.u16(0);
    w.u16(flag);
    w.pad(88);
    return w.take();
}

TEST_P(EditFaults, ToggleLosesNothingAtAnyFailure) {
    for (uint16_t flag : {0, 1}) {
        const Bytes bytes = meshWithFlag(mode(), flag);
        const std::string mesh = dir.write("m.emg", bytes);
        const AssetBlock block{"m.emg", "#EMG", 0, static_cast<int64_t>(bytes.size()), {}, mesh};
        const std::vector<Fault> faults = {
            {"file cannot be opened for writing", [&] { ioFaults().failCreate = mesh; }, kUnableToOpen},
            {"write fails before the first byte", [&] { ioFaults().failWritePath = mesh; ioFaults().failWriteAfterBytes = 0; }, kUnableToWrite},
            // One of the two bytes reaches the file: it is put back.
            {"write fails after one byte", [&] { ioFaults().failWritePath = mesh; ioFaults().failWriteAfterBytes = 1; }, kUnableToWrite},
        };
        const std::vector<std::string> before = test::filesIn(dir.path());
        for (const Fault& f : faults) {
            ui.messages.clear();
            f.arm();
            EXPECT_FALSE(session.report(toggleVisibility(session, block))) << f.what;
            ioFaults().clear();
            ASSERT_EQ(ui.messages.size(), 1u) << f.what;
            EXPECT_EQ(ui.messages[0].text, f.message) << f.what;
            EXPECT_EQ(ui.messages[0].title, mesh) << f.what;
            EXPECT_EQ(writers::readFile(mesh), bytes) << f.what << ", flag " << flag;
            EXPECT_EQ(test::filesIn(dir.path()), before) << f.what;
        }
    }
}

// A real full disk: the rewrite needs room for a second copy of the file and
// fails; the file keeps its bytes and no backup is left. The toggle writes in
// place and needs no room: it works on a full disk.
TEST_P(EditFaults, FullDiskLosesNothing) {
    test::SmallFileSystem disk(512 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
    const std::string root = disk.file("");
    const AssetBlock target = loadStage(root.substr(0, root.size() - 1), 128);  // about 64 KiB
    const Bytes replacement = writers::writeDdsSolid(128, 128, 0xFF654321);
    const std::string source = disk.file("new.dds");
    ASSERT_TRUE(writers::writeFile(source, replacement));
    const std::string mesh = disk.file("m.emg");
    ASSERT_TRUE(writers::writeFile(mesh, meshWithFlag(mode(), 1)));

    for (size_t leave : {size_t{0}, size_t{4096}, original.size() / 2, original.size() - 4096}) {
        disk.fill("filler", leave);
        const std::vector<std::string> before = test::filesIn(disk.file(""));
        ui.messages.clear();
        ui.openAnswers = {source};
        EXPECT_FALSE(session.report(injectBlock(session, target))) << leave;
        ASSERT_EQ(ui.messages.size(), 1u) << leave;
        EXPECT_EQ(ui.messages[0].text, kUnableToWrite) << leave;
        EXPECT_EQ(ui.messages[0].title, path);
        EXPECT_EQ(writers::readFile(path), original) << leave;
        EXPECT_EQ(test::filesIn(disk.file("")), before) << leave;

        const AssetBlock meshBlock{"m.emg", "#EMG", 0, 96, {}, mesh};
        EXPECT_TRUE(session.report(toggleVisibility(session, meshBlock))) << leave;
        EXPECT_TRUE(session.report(toggleVisibility(session, meshBlock))) << leave;
        EXPECT_EQ(writers::readFile(mesh), meshWithFlag(mode(), 1));
        std::filesystem::remove(disk.file("filler"));
    }
    // With room again the same injection goes through.
    ui.messages.clear();
    ui.openAnswers = {source};
    EXPECT_TRUE(session.report(injectBlock(session, target)));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(writers::readFile(path + ".bak1"), original);
}

}  // namespace
}  // namespace tavox
