/*
 * Writes small files into a temporary folder, opens them through ContainerViewer or Session and
 * compares the resulting tree, its blocks and the session's dialog paths with what is expected. A
 * top-level item stands for a file and is captioned with its path; its first child is the block at
 * offset 0, and the entries of a container hang below that. Blocks form a tree of their own,
 * reached from the items. Session tests answer dialogs through a ScriptedInterface.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "assets/container_viewer.h"
#include "commands/session.h"
#include "support/test_support.h"
#include "writers/containers.h"

namespace tavox {
namespace {

using writers::Bytes;

struct Listed {
    std::string caption;
    std::string typeTag;
};

// The captions and type tags of a file's items, depth-first.
std::vector<Listed> flatten(const TreeItem* item) {
    std::vector<Listed> out;
    out.push_back({item->caption(), item->block() ? item->block()->typeTag : "<none>"});
    for (const auto& child : item->children()) {
        auto sub = flatten(child.get());
        out.insert(out.end(), sub.begin(), sub.end());
    }
    return out;
}

TEST(Tree, BlockAtTheStartOfAFileIsNamedAfterTheFile) {
    test::TempDir dir;
    struct Case {
        Bytes bytes;
        std::string caption;  // of the block at offset 0, for a file named x.bin
        std::string typeTag;
    };
    // The caption is the leading text of the file, a space and the name in brackets. The text
    // stops at the first zero byte, so 'A', 'B', 0, 'D' gives "AB", and a shader starting with
    // zero gives nothing before the space. The space in "DDS " stays in the caption, hence two
    // spaces, but not in the type tag. Files shorter than four bytes use what they have, and an
    // empty file still gets a block, of size 0.
    const std::vector<Case> cases = {
        {{'D', 'D', 'S', ' ', 1, 2, 3, 4}, "DDS  (x.bin)", "DDS"},
        {{0x00, 0x03, 0xFF, 0xFF, 1, 2}, " (x.bin)", "Shader"},
        {{0xFF, 0xFF, 0x03, 0x00, 1, 2}, "\xFF\xFF\x03 (x.bin)", "\xFF\xFF\x03"},
        {{'#', 'E', 'M', 'A', 0, 0, 0, 0}, "#EMA (x.bin)", "#EMA"},
        {{'A', 'B', 0, 'D', 9, 9}, "AB (x.bin)", "AB"},
        {{'#', 'E'}, "#E (x.bin)", "#E"},
        {{}, " (x.bin)", ""},
    };
    for (const Case& c : cases) {
        ContainerViewer tree;
        std::string path = dir.write("x.bin", c.bytes);
        ASSERT_TRUE(tree.openFileIntoTree(EndianMode::Little, path));
        const TreeItem* top = tree.topLevelItems().back().get();
        EXPECT_EQ(top->caption(), path);
        ASSERT_EQ(top->children().size(), 1u);
        const TreeItem* start = top->children()[0].get();
        EXPECT_EQ(start->caption(), c.caption);
        EXPECT_EQ(start->block()->typeTag, c.typeTag);
        EXPECT_EQ(start->block()->name, "x.bin");
        EXPECT_EQ(start->block()->offset, 0);
        EXPECT_EQ(start->block()->size, static_cast<int64_t>(c.bytes.size()));
        EXPECT_TRUE(start->children().empty());
        // The kind is stored with the type tag as the tree recognised it.
        EXPECT_EQ(start->block()->recognisedKind, kindOf(c.typeTag));
        // The "File" block carries the block at offset 0 as its only child.
        const AssetBlock& file = *top->block();
        EXPECT_EQ(file.typeTag, "File");
        EXPECT_EQ(file.recognisedKind, BlockKind::File);
        EXPECT_EQ(file.name, "x.bin");
        ASSERT_EQ(file.children.size(), 1u);
        // The item and the file's block must refer to the same block object, not to two equal
        // ones.
        EXPECT_EQ(file.children[0], start->block());
    }
}

TEST(Tree, ABlockMadeByHandTakesTheKindOfItsTypeTag) {
    AssetBlock block;
    block.typeTag = "#EMO";
    EXPECT_EQ(block.kind(), BlockKind::Emo);
    // A recognised kind wins over the type tag, which still says "#EMO" here; the tag decides
    // while no kind has been stored.
    block.recognisedKind = BlockKind::Emg;
    EXPECT_EQ(block.kind(), BlockKind::Emg);
}

TEST(Tree, MissingFileIsNotAdded) {
    ContainerViewer tree;
    EXPECT_FALSE(tree.openFileIntoTree(EndianMode::Little, "/nonexistent/dir/file.emb"));
    EXPECT_TRUE(tree.topLevelItems().empty());
}

TEST(Tree, CloseFileRemovesTheWholeFileAndKeepsTheOthers) {
    test::TempDir dir;
    Bytes emb = writers::writeEmb(EndianMode::Little, {{writers::writeDdsSolid(2, 2, 0xFF00FF00), "a.dds"}});
    std::string a = dir.write("a.emb", emb), b = dir.write("b.emb", emb);
    ContainerViewer tree;
    ASSERT_TRUE(tree.openFileIntoTree(EndianMode::Little, a));
    ASSERT_TRUE(tree.openFileIntoTree(EndianMode::Little, b));
    // Close through a deep item of the first file.
    TreeItem* deep = tree.topLevelItems()[0]->children()[0]->children()[0].get();
    // Any item of a file will do, as the whole file is closed from its top-level item down. The
    // pointer belongs to that file, so it must not be used after this call.
    tree.closeFile(deep);
    ASSERT_EQ(tree.topLevelItems().size(), 1u);
    EXPECT_EQ(tree.topLevelItems()[0]->caption(), b);
    // Three items: the file, its container and the one texture.
    EXPECT_EQ(flatten(tree.topLevelItems()[0].get()).size(), 3u);
    EXPECT_EQ(tree.openFilesMap().count(b), 1u);
    EXPECT_EQ(tree.openFilesMap().count(a), 0u);
}

// Listed again after an edit, a file keeps the place of its first copy.
TEST(Tree, SameFileTwiceThenReloadLeavesOneCopy) {
    test::TempDir dir;
    std::string a = dir.write("a.emb", writers::writeEmb(EndianMode::Little, {}));
    std::string b = dir.write("b.emb", writers::writeEmb(EndianMode::Little, {}));
    test::ScriptedInterface ui;
    Session session(ui);
    ASSERT_TRUE(session.loadFile(a));
    ASSERT_TRUE(session.loadFile(b));
    ASSERT_TRUE(session.loadFile(a));
    // Loading a listed file again adds a second copy, so the order is now a, b, a. The reload
    // below drops both copies of a and lists one in the first place, giving a, b.
    EXPECT_EQ(session.tree().topLevelItems().size(), 3u);
    ASSERT_TRUE(session.reloadFile(a));
    ASSERT_EQ(session.tree().topLevelItems().size(), 2u);
    EXPECT_EQ(session.tree().topLevelItems()[0]->caption(), a);
    EXPECT_EQ(session.tree().topLevelItems()[1]->caption(), b);
}

TEST(Tree, ClosingOneCopyKeepsTheOtherCopyUsable) {
    test::TempDir dir;
    std::string a = dir.write("a.emb", writers::writeEmb(EndianMode::Little, {}));
    ContainerViewer tree;
    ASSERT_TRUE(tree.openFileIntoTree(EndianMode::Little, a));
    ASSERT_TRUE(tree.openFileIntoTree(EndianMode::Little, a));
    // Both copies have the same path, so closing by path alone would take the second one too.
    // Afterwards the surviving copy has moved up to index 0.
    tree.closeFile(tree.topLevelItems()[0]->children()[0].get());
    ASSERT_EQ(tree.topLevelItems().size(), 1u);
    const TreeItem* other = tree.topLevelItems()[0]->children()[0].get();
    ASSERT_NE(tree.blockForItem(other), nullptr);
    EXPECT_EQ(tree.blockForItem(other)->typeTag, "#EMB");
}

TEST(Tree, ObserverSeesWholeFilesComeAndGo) {
    struct Recorder : TreeObserver {
        std::vector<std::string> events;
        void topLevelAdded(TreeItem* item) override {
            // Captions are final by the time a file is announced.
            events.push_back("+" + item->children()[0]->caption());
        }
        // The caption is read here, so the call has to come while the item still exists.
        void topLevelRemoving(TreeItem* item) override { events.push_back("-" + item->caption()); }
    } recorder;
    test::TempDir dir;
    std::string a = dir.write("a.emb", writers::writeEmb(EndianMode::Little, {}));
    test::ScriptedInterface ui;
    Session session(ui);
    // The tree is given the recorder's address; being declared before the session, the recorder
    // outlives it.
    session.tree().setObserver(&recorder);
    session.loadFile(a);
    session.loadFile(a);
    session.setEndianMode(EndianMode::Big);  // closes everything
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"+#EMB (a.emb)", "+#EMB (a.emb)", "-" + a, "-" + a}));
}

// What a reader lists inside an item (spendItems) shares the per-file limit
// with the items: once it is used up, neither more items nor more inside
// them are listed.
TEST(Tree, ThingsListedInsideItemsShareTheItemLimit) {
    test::TempDir dir;
    // Ten nameless entries, eight bytes each, that carry the mesh tag and are otherwise zero.
    std::vector<writers::EmbEntry> entries(10, {Bytes{'#', 'E', 'M', 'G', 0, 0, 0, 0}, std::nullopt});
    const std::string path = dir.write("ten.emb", writers::writeEmb(EndianMode::Little, entries));
    int spent = 0;
    TreeReaders readers = containerTreeReaders();
    // Only the mesh reader is replaced, so the container itself is still listed by the standard
    // one. The counter goes up when the request for 1000 is granted.
    readers.emg = [&](BlockListing& listing) {
        if (listing.spendItems(1000)) ++spent;
    };
    ContainerViewer tree(readers);
    ASSERT_TRUE(tree.openFileIntoTree(EndianMode::Little, path));
    // The container and four meshes with 1000 each make 4005 of 4096; the
    // fifth mesh's 1000 no longer fit, though the remaining meshes are listed.
    EXPECT_EQ(spent, 4);
    // The container and ten meshes are eleven items; with the 4000 granted inside them that makes
    // 4011, still within 4096.
    EXPECT_EQ(tree.topLevelItems()[0]->children()[0]->children().size(), 10u);
    // The listing counts as truncated although no mesh is missing, because six of them were
    // refused room for their contents.
    EXPECT_TRUE(tree.lastListingTruncated());
}

TEST(Session, PathsKeepTheirFullUnicodeNames) {
    test::TempDir dir;
    const std::string name = "st\u00E4ge_\u89D2\u8272 \U0001F3AE.emb";
    // The container is wrapped in a compressed file. Loading unpacks it in place, so the tree
    // shows "#EMB", and the file ending in ".compressed" is expected beside it, which tests the
    // name on writing as well as reading.
    std::string path = dir.write(name, writers::writeEmz(writers::writeEmb(EndianMode::Little, {{writers::writeDdsSolid(2, 2, 0xFFFFFFFF), "t\u00E9.dds"}})));
    test::ScriptedInterface ui;
    Session session(ui);
    ASSERT_TRUE(session.loadFile(path));
    const TreeItem* top = session.tree().topLevelItems()[0].get();
    EXPECT_EQ(top->caption(), path);
    EXPECT_EQ(top->children()[0]->caption(), "#EMB (" + name + ")");
    EXPECT_EQ(top->children()[0]->children()[0]->caption(), "DDS  (t\u00E9.dds)");
    // The path is UTF-8, while the plain path constructor takes narrow strings in the platform's
    // own encoding; u8path keeps the name intact where the two differ.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(path + ".compressed")));
}

TEST(Session, DialogsRememberOnlyWhatWasChosen) {
    test::ScriptedInterface ui;
    Session session(ui);
    EXPECT_EQ(session.lastOpenPath, ".");
    EXPECT_EQ(session.lastSavePath, ".");
    // Answers are handed out in order, and an empty one stands for a cancelled dialog. Opening is
    // chosen and then cancelled, saving the other way round, so both a kept path and an untouched
    // start value are covered.
    ui.openAnswers = {"/tmp/chosen.emb", ""};
    ui.saveAnswers = {"", "/tmp/out.obj"};
    EXPECT_EQ(session.openDialog(session.lastOpenPath, ""), "/tmp/chosen.emb");
    EXPECT_EQ(session.openDialog(session.lastOpenPath, ""), "");
    EXPECT_EQ(session.lastOpenPath, "/tmp/chosen.emb");
    EXPECT_EQ(session.saveDialog(session.lastSavePath, "x"), "");
    // Still the start value: the file chosen for opening has not spilled over into the path for
    // saving.
    EXPECT_EQ(session.lastSavePath, ".");
    EXPECT_EQ(session.saveDialog(session.lastSavePath, "x"), "/tmp/out.obj");
    EXPECT_EQ(session.lastSavePath, "/tmp/out.obj");
    // The second dialog was started from the path chosen in the first.
    EXPECT_EQ(ui.openAsked[1].first, "/tmp/chosen.emb");
}

TEST(Session, LoadFailuresListNothing) {
    test::ScriptedInterface ui;
    Session session(ui);
    EXPECT_FALSE(session.loadFile(""));
    EXPECT_FALSE(session.loadFile("/nonexistent/x.emb"));
    EXPECT_TRUE(session.tree().topLevelItems().empty());
    // A failed load is told by the return value alone; no message reaches the interface.
    EXPECT_TRUE(ui.messages.empty());
}

}  // namespace
}  // namespace tavox
