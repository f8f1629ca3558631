/*
 * Exercises dumping, extracting, injecting and toggling asset blocks through a real session on
 * files in a temporary directory, then compares the bytes on disk with what was expected. A
 * scripted interface supplies the answers to the file dialogs and records the questions and
 * messages, so the dialog proposals and error texts can be checked as well. Failures of opening,
 * creating and writing are set up through shared fault settings, which have to be cleared again
 * after use. The fixture's tests run once per byte order, and a separate test checks the copying
 * of a byte range on its own.
 */
#include <gtest/gtest.h>

#include <filesystem>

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
namespace fs = std::filesystem;

// A session with one container file "stage.emb" holding two named textures
// and an unnamed block, in the given byte order.
class Edits : public ::testing::TestWithParam<EndianMode> {
protected:
    void SetUp() override {
        texA = writers::writeDdsSolid(4, 4, 0xFF0000FF);
        texB = writers::writeDdsSolid(2, 2, 0xFF00FF00);
        // This image of the container stays in memory as the reference that later comparisons with
        // the file on disk rely on.
        original = writers::writeEmb(mode(), {{texA, "a.dds"}, {texB, "b.dds"}, {Bytes{'#', 'E', 'M', 'A', 0, 0, 0, 0}, std::nullopt}});
        path = dir.write("stage.emb", original);
        session.setEndianMode(mode());
        ASSERT_TRUE(session.loadFile(path));
    }
    EndianMode mode() const { return GetParam(); }
    // Goes from the most recently listed file to its first child, the container, and then to that
    // container's entries. The reference points into the session's tree, so a test that may cause
    // a new listing should copy the block first.
    const AssetBlock& entry(size_t i) { return *session.tree().topLevelItems().back()->children()[0]->block()->children[i]; }
    const AssetBlock& fileBlock() { return *session.tree().topLevelItems().back()->block(); }

    test::TempDir dir;
    test::ScriptedInterface ui;
    // The session is built on the interface, so it must be declared after `ui`; members are
    // destroyed in reverse order, which lets the session go first.
    Session session{ui};
    Bytes texA, texB, original;
    std::string path;
};

TEST_P(Edits, ExtractOfATextureProposesTheFilesPathAndRawDumpTheEntryName) {
    ui.saveAnswers = {dir.file("out.dds"), dir.file("dump.bin"), ""};
    EXPECT_TRUE(session.report(extractBlock(session, entry(0))));
    // Extraction proposes a name made from the container's path, not from the entry name "a.dds";
    // the raw dump further down does the opposite.
    EXPECT_EQ(ui.saveAsked[0].second, path + ".dds");
    EXPECT_EQ(ui.saveAsked[0].first, ".");
    EXPECT_EQ(writers::readFile(dir.file("out.dds")), texA);

    EXPECT_TRUE(session.report(rawDump(session, entry(1), "")));
    EXPECT_EQ(ui.saveAsked[1].second, "b.dds");
    EXPECT_EQ(ui.saveAsked[1].first, dir.file("out.dds"));  // the last save path
    EXPECT_EQ(writers::readFile(dir.file("dump.bin")), texB);

    // An unnamed block proposes an empty name; cancelling writes nothing.
    EXPECT_FALSE(session.report(rawDump(session, entry(2), "")));
    EXPECT_EQ(ui.saveAsked[2].second, "");
    EXPECT_TRUE(ui.messages.empty());
}

TEST_P(Edits, DumpFailuresAreReported) {
    // The parent directories do not exist, so the output cannot be created.
    ui.saveAnswers = {dir.file("no/such/dir/out.bin")};
    EXPECT_FALSE(session.report(rawDump(session, entry(0), "")));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Unable to create");
    EXPECT_EQ(ui.messages[0].title, dir.file("no/such/dir/out.bin"));
    EXPECT_EQ(ui.messages[0].icon, MessageIcon::Error);

    // A full disk: a short write is a failure, not a success.
    ui.saveAnswers = {dir.file("out.bin")};
    ioFaults().failWritePath = dir.file("out.bin");
    // Ten bytes end well inside the texture, as a DDS header alone takes 128 bytes with its magic.
    ioFaults().failWriteAfterBytes = 10;
    EXPECT_FALSE(session.report(rawDump(session, entry(0), "")));
    ioFaults().clear();
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[1].text, "Unable to write");

    // The block's file has gone.
    AssetBlock gone = entry(0);
    // Only the path of the copy changes. Its offset and size stay valid, so the failure can come
    // only from opening the source file.
    gone.path = dir.file("gone.emb");
    ui.saveAnswers = {dir.file("out2.bin")};
    EXPECT_FALSE(session.report(rawDump(session, gone, "")));
    EXPECT_EQ(ui.messages.back().text, "Unable to open");
    EXPECT_EQ(ui.messages.back().title, gone.path);
}

TEST_P(Edits, ExtractOfTheFileItemWritesTheOffsetsListing) {
    ui.saveAnswers = {dir.file("list.txt")};
    EXPECT_TRUE(session.report(extractBlock(session, fileBlock())));
    EXPECT_EQ(ui.saveAsked[0].second, path + ".offsets.txt");
    Bytes text = writers::readFile(dir.file("list.txt"));
    std::string listing(text.begin(), text.end());
    char expected[512];
    // Each nesting level is indented by four more spaces. The file and its container both start at
    // 0 and span the whole file, while an entry's offset is counted from the start of the file,
    // not of the container's data. `%08X` takes an unsigned int, hence the casts.
    std::snprintf(expected, sizeof expected,
                  "0x00000000: stage.emb(File) Length:%zu\n"
                  "    0x00000000: stage.emb(#EMB) Length:%zu\n"
                  "        0x%08X: a.dds(DDS) Length:%zu\n"
                  "        0x%08X: b.dds(DDS) Length:%zu\n"
                  "        0x%08X: (#EMA) Length:8\n",
                  original.size(), original.size(), static_cast<unsigned>(entry(0).offset), texA.size(),
                  static_cast<unsigned>(entry(1).offset), texB.size(), static_cast<unsigned>(entry(2).offset));
    EXPECT_EQ(listing, expected);
}

TEST_P(Edits, SameSizeInjectionReplacesExactlyTheBlock) {
    Bytes replacement = writers::writeDdsSolid(2, 2, 0xFFABCDEF);
    // The injection accepts only a file of the block's exact size, so the test means nothing
    // unless this holds.
    ASSERT_EQ(replacement.size(), texB.size());
    ui.openAnswers = {dir.write("new.dds", replacement)};
    dir.write("stage.emb.bak1", {0});  // an older backup stays
    // A copy, because a successful injection lists the file again and a reference into the old
    // tree could dangle.
    const AssetBlock target = entry(1);
    EXPECT_TRUE(session.report(injectBlock(session, target)));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(ui.openAsked[0].first, ".");  // the last save path

    // Only the target's range differs from the original, so this also catches any change to the
    // header, the tables or the neighbouring entries.
    Bytes expected = original;
    std::copy(replacement.begin(), replacement.end(), expected.begin() + target.offset);
    EXPECT_EQ(writers::readFile(path), expected);
    // Backups take odd numbers only: with .bak1 occupied, the next one tried is .bak3.
    EXPECT_EQ(writers::readFile(path + ".bak3"), original);
    EXPECT_EQ(writers::readFile(path + ".bak1"), Bytes{0});
    // The file was listed again.
    ASSERT_EQ(session.tree().topLevelItems().size(), 1u);
    EXPECT_EQ(entry(1).name, "b.dds");
}

TEST_P(Edits, SameSizeInjectionRefusals) {
    const AssetBlock target = entry(1);
    Bytes longer = texB;
    longer.push_back(0);
    // One answer for each of the three calls below, in order: a file one byte too long, a
    // cancelled dialog and a path that does not exist.
    ui.openAnswers = {dir.write("long.dds", longer), "", dir.file("missing.dds")};
    EXPECT_FALSE(session.report(injectBlock(session, target)));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text,
              "Invalid file size (must match target block size)Please export this DDS first to check its properties");
    EXPECT_EQ(ui.messages[0].title, dir.file("long.dds"));
    EXPECT_FALSE(session.report(injectBlock(session, target)));  // cancelled
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_FALSE(session.report(injectBlock(session, target)));
    EXPECT_EQ(ui.messages.back().text, "Unable to open");
    EXPECT_EQ(ui.messages.back().title, dir.file("missing.dds"));
    EXPECT_EQ(writers::readFile(path), original);
    EXPECT_FALSE(fs::exists(path + ".bak1"));
}

// Every failure leaves the file as it was: the path never ends up without
// its content, and no backup is made.
TEST_P(Edits, SameSizeInjectionFailuresKeepTheFile) {
    const AssetBlock target = entry(1);
    std::string source = dir.write("new.dds", writers::writeDdsSolid(2, 2, 0xFF123456));
    struct Fault {
        const char* what;
        // The fault is set by a callback so that it starts only just before its own injection, not
        // while the table is being built.
        std::function<void()> arm;
        const char* message;
    };
    // The three write limits stop at byte 5, three bytes into the target, and one byte past its
    // end, so the original must survive wherever the writing breaks off.
    const std::vector<Fault> faults = {
        {"file unreadable", [&] { ioFaults().failOpenForReading = path; }, "Unable to open"},
        {"new file not created", [&] { ioFaults().failCreate = path; }, "Unable to create new file"},
        {"write fails before the block", [&] { ioFaults().failWritePath = path; ioFaults().failWriteAfterBytes = 5; }, "Unable to write"},
        {"write fails in the block", [&] { ioFaults().failWritePath = path; ioFaults().failWriteAfterBytes = target.offset + 3; }, "Unable to write"},
        {"write fails after the block", [&] { ioFaults().failWritePath = path; ioFaults().failWriteAfterBytes = target.offset + target.size + 1; }, "Unable to write"},
    };
    for (const Fault& f : faults) {
        ui.messages.clear();
        // Each injection uses up one answer, so the list is filled anew for every fault.
        ui.openAnswers = {source};
        f.arm();
        EXPECT_FALSE(session.report(injectBlock(session, target))) << f.what;
        // Cleared before the checks, so that the fault cannot reach into them or into the next
        // round.
        ioFaults().clear();
        ASSERT_EQ(ui.messages.size(), 1u) << f.what;
        EXPECT_EQ(ui.messages[0].text, f.message) << f.what;
        EXPECT_EQ(ui.messages[0].title, path) << f.what;
        EXPECT_EQ(writers::readFile(path), original) << f.what;
        EXPECT_FALSE(fs::exists(path + ".bak1")) << f.what;
    }
}

TEST_P(Edits, InjectDispatchSendsOtherTypesToTheSameSizeReplacement) {
    ui.openAnswers = {""};
    session.report(injectBlock(session, entry(2)));  // "#EMA": same-size injection, cancelled
    // The result is not checked; the single request for a file to open shows that the replacement
    // path was reached.
    EXPECT_EQ(ui.openAsked.size(), 1u);
}

// A minimal mesh block: magic, u16, the visibility flag at offset 6.
Bytes meshWithFlag(EndianMode mode, uint16_t flag) {
    ByteWriter w(mode);
    w.magic("#EMG");
    w.u16(0);
    // The magic takes bytes 0 to 3 and the first u16 bytes 4 and 5, so the flag fills bytes 6 and
    // 7.
    w.u16(flag);
    w.pad(88);
    return w.take();
}

TEST_P(Edits, ToggleFlipsTheFlagInPlaceInTheModesByteOrder) {
    std::string mesh = dir.write("m.emg", meshWithFlag(mode(), 1));
    ASSERT_TRUE(session.loadFile(mesh));
    // Returns a copy taken from the current tree at each call. The mesh was loaded after the
    // fixture's container, so it is the last top-level item.
    auto block = [&] { return *session.tree().topLevelItems().back()->children()[0]->block(); };
    Bytes before = writers::readFile(mesh);
    EXPECT_TRUE(toggleVisibility(session, block()));
    Bytes after = writers::readFile(mesh);
    EXPECT_EQ(after[6], 0);
    EXPECT_EQ(after[7], 0);
    EXPECT_TRUE(toggleVisibility(session, block()));
    after = writers::readFile(mesh);
    EXPECT_EQ(after, before);
    // Zero looks the same in both byte orders, so only the value 1 shows the order used: 00 01 in
    // big-endian, 01 00 in little-endian.
    EXPECT_EQ(after[mode() == EndianMode::Big ? 7 : 6], 1);
    EXPECT_FALSE(fs::exists(mesh + ".bak1"));  // no backup
}

TEST_P(Edits, ToggleRefusals) {
    struct Case {
        Bytes bytes;
        std::string message;
    };
    // A flag of 2 is neither of the two values that can be flipped. The second file has 7 bytes,
    // so it holds byte 6 of the flag but not byte 7.
    const std::vector<Case> cases = {
        {meshWithFlag(mode(), 2), "Unknown previous data value"},
        {Bytes{'#', 'E', 'M', 'G', 0, 0, 1}, "Unable to find data location"},
    };
    for (const Case& c : cases) {
        std::string mesh = dir.write("m.emg", c.bytes);
        // Built by hand, without loading the file into the session.
        AssetBlock block{"m.emg", "#EMG", 0, static_cast<int64_t>(c.bytes.size()), {}, mesh};
        ui.messages.clear();
        EXPECT_FALSE(session.report(toggleVisibility(session, block)));
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, c.message);
        EXPECT_EQ(ui.messages[0].title, mesh);
        EXPECT_EQ(writers::readFile(mesh), c.bytes);
    }
    AssetBlock missing{"x", "#EMG", 0, 8, {}, dir.file("missing.emg")};
    EXPECT_FALSE(session.report(toggleVisibility(session, missing)));
    EXPECT_EQ(ui.messages.back().text, "Unable to open");
}

TEST_P(Edits, ToggleWriteFailureLeavesTheFlag) {
    Bytes bytes = meshWithFlag(mode(), 0);
    std::string mesh = dir.write("m.emg", bytes);
    AssetBlock block{"m.emg", "#EMG", 0, static_cast<int64_t>(bytes.size()), {}, mesh};
    ioFaults().failWritePath = mesh;
    // A limit of 0 makes the very first byte fail, so not even half of the two-byte flag may
    // change.
    ioFaults().failWriteAfterBytes = 0;
    EXPECT_FALSE(session.report(toggleVisibility(session, block)));
    ioFaults().clear();
    EXPECT_EQ(ui.messages.back().text, "Unable to write");
    EXPECT_EQ(writers::readFile(mesh), bytes);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, Edits, ::testing::ValuesIn(test::kBothModes),
                         [](const auto& info) { return test::modeName(info.param); });

TEST(CopyBlock, CopiesOnlyTheBytesThatExist) {
    test::TempDir dir;
    Bytes data(200000);
    // Since 31 is odd, the pattern repeats only every 256 bytes, so a copy from a slightly wrong
    // offset does not match.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31);
    std::string src = dir.write("src.bin", data);
    struct Case {
        int64_t offset, size;
        size_t expected;
    };
    // The range is cut at the end of the source: from 150000, only 50000 of the 100000 requested
    // bytes exist, and from 300000 none do. The last case copies 131075 bytes, three more than
    // twice 65536, from an odd offset.
    for (Case c : {Case{0, 200000, 200000}, Case{100, 0, 0}, Case{150000, 100000, 50000}, Case{300000, 10, 0}, Case{7, 65536 * 2 + 3, 65536 * 2 + 3}}) {
        InputStream in;
        ASSERT_TRUE(in.open(src));
        OutputFile out;
        ASSERT_TRUE(out.create(dir.file("out.bin")));
        // A range that runs past the end still counts as success; only the number of bytes written
        // shows the cut.
        EXPECT_TRUE(copyBlock(EndianMode::Big, in, c.offset, c.size, out));
        ASSERT_TRUE(out.close());
        Bytes got = writers::readFile(dir.file("out.bin"));
        // Must stop the test on a mismatch, because the comparison below would read past the end
        // of `data` if too many bytes came back.
        ASSERT_EQ(got.size(), c.expected);
        // The offset 300000 is clamped to 200000, which keeps the iterator within `data`; the
        // comparison is then over an empty range.
        EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + std::min<int64_t>(c.offset, data.size())));
    }
}

}  // namespace
}  // namespace tavox
