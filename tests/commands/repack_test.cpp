// Blocks of another size put in their containers: what moves, what stays,
// what is refused, and that a re-layout without a change gives the same
// bytes. Containers of both byte orders, entries at the start, middle and
// end, grown and shrunk, aligned to 1, 4, 16 and 2048, names before and
// after the data, nested three deep.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "anim/skeleton.h"
#include "assets/input_stream.h"
#include "commands/commands.h"
#include "commands/exports.h"
#include "commands/repack.h"
#include "commands/verify.h"
#include "support/test_support.h"
#include "support/writer_helpers.h"
#include "writers/anim_writers.h"
#include "writers/containers.h"
#include "writers/model_writers.h"

namespace tavox {
namespace {

using writers::Bytes;
using writers::EmbEntry;
namespace fs = std::filesystem;

// A block as listed: what it is, where and how large.
struct Listed {
    std::string typeTag, name;
    // Offsets count from the start of the file at each depth, so slice() can cut a nested block
    // straight out of the whole file's bytes.
    int64_t offset = 0, size = 0;
    int depth = 0;
};

// Parents come before their children, in the same order as listedBlock(), so an index into this
// list also picks the block there. For a flat container index 0 is the file, 1 the container and 2
// + k its entry k.
std::vector<Listed> listing(const AssetBlock& file) {
    std::vector<Listed> out;
    const std::function<void(const AssetBlock&, int)> walk = [&](const AssetBlock& b, int depth) {
        out.push_back({b.typeTag, b.name, b.offset, b.size, depth});
        for (const auto& c : b.children) walk(*c, depth + 1);
    };
    walk(file, 0);
    return out;
}

Bytes slice(const Bytes& file, int64_t offset, int64_t size) {
    return Bytes(file.begin() + offset, file.begin() + offset + size);
}

// Bytes that start with a magic and hold `size` bytes in all.
Bytes block(const char* magic, size_t size, uint8_t fill) {
    // size has to be at least 4, as the magic overwrites the first four fill bytes: size 40 gives
    // 4 bytes of magic and 36 of fill.
    Bytes b(size, fill);
    std::copy(magic, magic + 4, b.begin());
    return b;
}

class Repack : public testing::TestWithParam<EndianMode> {
protected:
    EndianMode mode() const { return GetParam(); }

    // Writes `bytes` as `name` and opens it; the file's "File" block.
    const AssetBlock& load(const std::string& name, const Bytes& bytes) {
        path = dir.write(name, bytes);
        session.setEndianMode(mode());
        EXPECT_TRUE(session.loadFile(path));
        return fileBlock();
    }
    // Looked up anew on each call, because a successful inject makes the tree list the file again,
    // and a reference kept from before would belong to the old listing.
    const AssetBlock& fileBlock() { return *session.tree().topLevelItems().back()->block(); }
    // The block listed `index`-th, depth-first (0 is the file).
    AssetBlock listedBlock(size_t index) {
        // The block is returned as a copy, so a request does not lean on a tree item that the
        // inject replaces. An index past the end throws from at().
        std::vector<const AssetBlock*> all;
        const std::function<void(const AssetBlock&)> walk = [&](const AssetBlock& b) {
            all.push_back(&b);
            for (const auto& c : b.children) walk(*c);
        };
        walk(fileBlock());
        return *all.at(index);
    }
    CommandResult inject(const AssetBlock& target, const Bytes& bytes, bool resize = true) {
        // The new bytes go into new.bin beside the container, which is why that name turns up when
        // a test lists the directory. request.resize is what allows another size.
        CommandRequest request{Command::Inject, target, dir.write("new.bin", bytes), &formOf(FormId::SameSizeBytes)};
        request.resize = resize;
        return runRequest(session, request);
    }
    // The file re-laid out without a change gives its bytes; verify says nothing.
    void expectSound(const std::string& what) {
        // A fatal ASSERT in a helper leaves just this helper, not the test that called it, so a
        // test goes on after a failed re-layout here.
        InputStream in;
        ASSERT_TRUE(in.open(path));
        // Rebuilds the layout from the file as it now stands, with no replacement. If the last
        // rewrite had left an offset, size or padding that the rules would choose otherwise, the
        // result would differ from the file.
        const FileRebuild same = relayoutFile(mode(), in);
        ASSERT_TRUE(same.ok) << what << ": " << same.problem;
        EXPECT_EQ(segmentsSize(same.bytes), in.size()) << what;
        EXPECT_EQ(differenceFromFile(in, same.bytes, 0), "") << what;
        const VerifyReport report = verifyFile(mode(), path);
        for (const VerifyProblem& p : report.problems) ADD_FAILURE() << what << ": " << verifyLine(report, p);
    }

    test::TempDir dir;
    test::ScriptedInterface ui;
    // Members are built in the order they are declared: ui has to exist before the session that is
    // given it.
    Session session{ui};
    std::string path;
};

// Four alignments, names before or after the data, three entries and two directions make 48
// re-layouts per byte order, each from a freshly written original.
TEST_P(Repack, AnEmbEntryGrowsOrShrinksAndEverythingElseKeepsItsBytes) {
    const std::vector<EmbEntry> entries = {{writers::writeDdsSolid(4, 4, 0xFF0000FF), "a.dds"},
                                           {block("#XYZ", 40, 0x11), "b.xyz"},
                                           {writers::writeDdsSolid(8, 8, 0xFF00FF00), "c.dds"},
                                           {block("#XYZ", 100, 0x22), "d.xyz"}};
    for (size_t alignment : {1, 4, 16, 2048}) {
        for (bool namesAfter : {false, true}) {
            writers::EmbOptions options;
            options.alignment = alignment;
            options.namesAfterData = namesAfter;
            const Bytes original = writers::writeEmb(mode(), entries, options);
            for (size_t k : {0, 1, 3}) {  // start, middle, end
                for (bool grow : {true, false}) {
                    const std::string what = "alignment " + std::to_string(alignment) + (namesAfter ? ", names after" : "") +
                                             ", entry " + std::to_string(k) + (grow ? " grown" : " shrunk");
                    load("stage.emb", original);
                    const std::vector<Listed> before = listing(fileBlock());
                    const Listed& old = before[2 + k];
                    // Sizes that are no multiple of 4: 40 becomes 125 or 21, and 100 becomes 305
                    // or 51. At alignments above 1 the entry after it therefore needs padding,
                    // which a rounder size might not show.
                    const size_t size = grow ? static_cast<size_t>(old.size) * 3 + 5 : static_cast<size_t>(old.size) / 2 + 1;
                    // A DDS gets a real texture of other dimensions instead of filler, 16x16 or
                    // 2x2 in place of 4x4, so that it is still listed as a DDS.
                    const Bytes replacement = old.typeTag == "DDS" ? writers::writeDdsSolid(grow ? 16 : 2, grow ? 16 : 2, 0xFF123456)
                                                                   : block("#XYZ", size, 0x77);
                    ASSERT_TRUE(session.report(inject(listedBlock(2 + k), replacement))) << what << ": " << ui.messages.back().text;
                    const Bytes now = writers::readFile(path);
                    const std::vector<Listed> after = listing(fileBlock());
                    ASSERT_EQ(after.size(), before.size()) << what;
                    for (size_t i = 2; i < after.size(); ++i) {
                        EXPECT_EQ(after[i].typeTag, before[i].typeTag) << what;
                        EXPECT_EQ(after[i].name, before[i].name) << what;
                        EXPECT_EQ(after[i].offset % static_cast<int64_t>(alignment), 0) << what << ", entry " << i - 2;
                        if (i == 2 + k) {
                            EXPECT_EQ(after[i].size, static_cast<int64_t>(replacement.size())) << what;
                            EXPECT_EQ(slice(now, after[i].offset, after[i].size), replacement) << what;
                        } else {
                            EXPECT_EQ(slice(now, after[i].offset, after[i].size), slice(original, before[i].offset, before[i].size))
                                << what << ", entry " << i - 2;
                        }
                    }
                    // The header's unnamed bytes and the space before the entry table.
                    EXPECT_EQ(slice(now, 4, 2), slice(original, 4, 2)) << what;
                    EXPECT_EQ(slice(now, 8, 4), slice(original, 8, 4)) << what;
                    // Stops at byte 32, where the 8-byte entry slots begin; those hold offsets and
                    // sizes, which have to change.
                    EXPECT_EQ(slice(now, 16, 16), slice(original, 16, 16)) << what;
                    EXPECT_EQ(writers::readFile(path + ".bak1"), original) << what;
                    expectSound(what);
                    session.tree().closeAll();
                    // The next round checks the same name against the same original, so a backup
                    // left here would make that check pass even if no new one were written.
                    fs::remove(path + ".bak1");
                }
            }
        }
    }
}

TEST_P(Repack, BytesNoStructureClaimsTravelWithTheStructureBeforeThem) {
    writers::EmbOptions options;
    options.alignment = 16;
    Bytes original = writers::writeEmb(mode(), {{block("#XYZ", 40, 0x11), "a"}, {block("#XYZ", 40, 0x22), "b"},
                                                {block("#XYZ", 40, 0x33), "c"}},
                                       options);
    load("junk.emb", original);
    // Data the format does not describe in the padding after entry 1.
    const Listed b = listing(fileBlock())[3];
    std::fill_n(original.begin() + b.offset + b.size, 6, 0xAB);
    const Bytes junk(6, 0xAB);
    // When entry 0 grows, entry 1 moves and the junk has to move with it. When entry 1 itself
    // grows from 40 to 77 bytes, the junk has to follow its new end.
    for (size_t changed : {2, 3}) {  // the entry before, and the entry itself
        session.tree().closeAll();
        load("junk.emb", original);
        ASSERT_TRUE(session.report(inject(listedBlock(changed), block("#XYZ", 77, 0x44)))) << ui.messages.back().text;
        const Bytes now = writers::readFile(path);
        // Listed again after the inject, because the junk is looked for behind the new offset and
        // size, not the old ones.
        const Listed moved = listing(fileBlock())[3];
        EXPECT_EQ(slice(now, moved.offset + moved.size, 6), junk) << "entry " << changed - 2 << " changed";
        expectSound("entry " + std::to_string(changed - 2) + " changed");
        fs::remove(path + ".bak1");
    }
}

// A model whose skeleton section lies after its parts (the writer puts it
// before them): the section moves as a whole and its offset follows it.
Bytes modelWithSkeletonLast(EndianMode mode, const std::vector<Bytes>& parts, const Bytes& skeleton) {
    writers::ByteWriter w(mode);
    w.magic("#EMO");
    w.u16(0x1234);  // unnamed
    w.u16(32);      // the part table
    w.u16(0xAAAA);
    w.u16(0xBBBB);
    w.u16(0);
    w.u16(0);
    // This field lies at byte 16, after 4 bytes of magic and six u16 fields. The patchU32(16, ...)
    // below relies on that, so a field added above would make it overwrite the wrong bytes.
    w.u32(0);  // skeletonOffset, patched below
    w.padTo(32);
    w.u16(static_cast<uint16_t>(parts.size()));
    w.pad(6);
    const size_t offsets = w.size();
    w.pad(4 * parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        w.alignTo(16);
        w.patchU32(offsets + 4 * i, static_cast<uint32_t>(w.size() - 48));
        w.bytes(parts[i]);
    }
    w.alignTo(16);
    // Written as a distance from the start of the model, so it goes stale as soon as a part before
    // the skeleton grows.
    w.patchU32(16, static_cast<uint32_t>(w.size()));
    w.bytes(skeleton);
    return w.take();
}

writers::EmgDesc mesh(int vertices) {
    writers::EmgDesc d;
    d.vertexSize = 40;
    // The vertex count sets the size of the part: at 40 bytes a vertex, mesh(50) has 47 * 40 =
    // 1880 bytes of vertices more than mesh(3).
    for (int i = 0; i < vertices; ++i) {
        writers::EmgVertexDesc v;
        v.position = {static_cast<float>(i), 1.0f, 2.0f};
        d.vertices.push_back(v);
    }
    d.submeshes.push_back({"body", 0, {0, 1, 2}, {0, 1}, {}});
    return d;
}

writers::SkeletonDesc twoBones() {
    writers::SkeletonDesc s;
    s.bones.resize(2);
    s.bones[0].name = "root";
    s.bones[1].name = "arm";
    s.bones[1].parent = 0;
    s.bones[1].bindMatrix = writers::translation16(2.5f, 0, 0);
    return s;
}

TEST_P(Repack, AModelPartGrowsAndTheSkeletonAfterItMovesWhole) {
    const Bytes skeleton = writers::writeSkeletonSection(mode(), twoBones());
    const Bytes original = modelWithSkeletonLast(mode(), {writers::writeEmg(mode(), mesh(3)), writers::writeEmg(mode(), mesh(4))}, skeleton);
    load("m.emo", original);
    ModelSkeleton before;
    // Read before and after through the model's own header, so the second read finds the same
    // bones only if the skeleton offset was updated to where the section now lies.
    ASSERT_TRUE(before.readEmoModel(mode(), path, 0));
    const Bytes bigger = writers::writeEmg(mode(), mesh(50));
    ASSERT_TRUE(session.report(inject(listedBlock(2), bigger))) << ui.messages.back().text;
    ModelSkeleton after;
    ASSERT_TRUE(after.readEmoModel(mode(), path, 0));
    EXPECT_EQ(after.names, before.names);
    ASSERT_EQ(after.bones.size(), 2u);
    EXPECT_EQ(after.bones.at(1).bindMatrix.m[3][0], 2.5f);
    const Bytes now = writers::readFile(path);
    EXPECT_EQ(slice(now, 4, 2), slice(original, 4, 2));    // unnamed header fields
    EXPECT_EQ(slice(now, 8, 4), slice(original, 8, 4));
    const std::vector<Listed> l = listing(fileBlock());
    // Lengths come from the written parts, not from the listing, so the comparison does not depend
    // on how far the listing lets a part reach.
    EXPECT_EQ(slice(now, l[2].offset, static_cast<int64_t>(bigger.size())), bigger);
    EXPECT_EQ(slice(now, l[3].offset, static_cast<int64_t>(writers::writeEmg(mode(), mesh(4)).size())), writers::writeEmg(mode(), mesh(4)));
    expectSound("a grown part");
}

// The growth of the innermost part has to pass outwards: each level needs new offsets for what
// follows and a new size for the block that holds it.
TEST_P(Repack, ContainersNestedThreeDeepAreEachReLaidOut) {
    const Bytes model = writers::writeEmo(mode(), {writers::writeEmg(mode(), mesh(3)), writers::writeEmg(mode(), mesh(5))});
    const Bytes inner = writers::writeEmb(mode(), {{model, "hero.emo"}, {writers::writeDdsSolid(4, 4, 0xFF00FF00), "t.dds"}});
    const Bytes outer = writers::writeEmb(mode(), {{writers::writeDdsSolid(2, 2, 0xFF0000FF), "first.dds"}, {inner, "inner.emb"},
                                                   {block("#XYZ", 33, 0x55), "last.xyz"}});
    load("outer.emb", outer);
    const std::vector<Listed> before = listing(fileBlock());
    // 0 file, 1 outer, 2 first.dds, 3 inner.emb, 4 hero.emo, 5 and 6 its parts, 7 t.dds, 8 last.xyz.
    ASSERT_EQ(before.size(), 9u);
    ASSERT_EQ(before[5].typeTag, "#EMG");
    const Bytes grown = writers::writeEmg(mode(), mesh(40));
    ASSERT_TRUE(session.report(inject(listedBlock(5), grown))) << ui.messages.back().text;
    const Bytes now = writers::readFile(path);
    const std::vector<Listed> after = listing(fileBlock());
    ASSERT_EQ(after.size(), before.size());
    // Blocks that hold no changed bytes: 2 lies before the change, 6 follows it in the same model,
    // 7 comes after the model and 8 after the inner container.
    for (size_t i : {2, 6, 7, 8})
        EXPECT_EQ(slice(now, after[i].offset, after[i].size), slice(outer, before[i].offset, before[i].size)) << before[i].name << i;
    EXPECT_EQ(slice(now, after[5].offset, static_cast<int64_t>(grown.size())), grown);
    for (size_t i : {3, 4}) EXPECT_GT(after[i].size, before[i].size) << i;  // each level grew
    expectSound("nested");
}

TEST_P(Repack, RefusalsSayWhyAndChangeNothing) {
    struct Case {
        const char* what;
        std::function<Bytes()> file;
        size_t target;
        const char* says;
    };
    const auto three = [this] {
        return writers::writeEmb(mode(), {{block("#XYZ", 40, 1), "a"}, {block("#XYZ", 40, 2), "b"}, {block("#XYZ", 40, 3), "c"}});
    };
    // Entry i's data offset (counted from its slot at 32 + 8i) made to point at `to`.
    const auto pointEntry = [this](Bytes b, size_t i, uint32_t to, uint32_t size) {
        // Goes through a ByteWriter so that both fields get the byte order under test. The
        // subtraction turns a file position into a distance from the slot: slot 1 lies at 40, so
        // pointing it at 200 stores 160.
        writers::ByteWriter w(mode());
        w.u32(to - static_cast<uint32_t>(32 + 8 * i));
        w.u32(size);
        const Bytes field = w.take();
        std::copy(field.begin(), field.end(), b.begin() + static_cast<std::ptrdiff_t>(32 + 8 * i));
        return b;
    };
    const Bytes plain = three();
    InputStream probe;
    const int64_t a = [&] {
        load("probe.emb", plain);
        return listing(fileBlock())[2].offset;
    }();
    session.tree().closeAll();
    // In a flat container block 4 is entry c, while the slot changed is b's: the refusal has to
    // come even when the entry being replaced is intact. In the first case entry a takes bytes a
    // to a + 39 and b takes a + 8 to a + 47, so they share 32 bytes.
    const Case cases[] = {
        {"entries that overlap", [&] { return pointEntry(plain, 1, static_cast<uint32_t>(a + 8), 40); }, 4, "overlap"},
        {"two slots at the same bytes", [&] { return pointEntry(plain, 1, static_cast<uint32_t>(a), 40); }, 4,
         "point at the same bytes"},
        {"an entry outside its container",
         [&] {
             // Built intact here. The loop below changes the slot and sets the target, because the
             // offsets it needs are known only after a load.
             const Bytes inner = three();
             Bytes outer = writers::writeEmb(mode(), {{inner, "inner.emb"}, {block("#XYZ", 64, 9), "after"}});
             return outer;
         },
         0, "lies outside the container"},
        {"a count the file cannot hold",
         [&] {
             Bytes b = plain;
             writers::ByteWriter w(mode());
             w.u32(1000);
             const Bytes count = w.take();
             std::copy(count.begin(), count.end(), b.begin() + 12);
             return b;
         },
         2, "cannot be followed to its end"},
    };
    for (const Case& c : cases) {
        Bytes bytes = c.file();
        size_t target = c.target;
        if (std::string(c.what) == "an entry outside its container") {
            // The inner container's first entry, pointed past the inner container's end.
            load("case.emb", bytes);
            const std::vector<Listed> l = listing(fileBlock());
            const int64_t innerStart = l[2].offset, slot = innerStart + 32;
            const int64_t outside = l.back().offset;  // the outer container's last entry
            writers::ByteWriter w(mode());
            // The slot keeps its size field. Only the distance changes, and it now reaches the
            // outer container's last entry, inside the file but outside the inner container.
            w.u32(static_cast<uint32_t>(outside - slot));
            const Bytes field = w.take();
            std::copy(field.begin(), field.end(), bytes.begin() + slot);
            session.tree().closeAll();
            target = 4;  // inner entry b
        }
        load("case.emb", bytes);
        // Drops anything the load reported about the damaged file, so the count of one below is
        // about the inject alone.
        ui.messages.clear();
        EXPECT_FALSE(session.report(inject(listedBlock(target), block("#XYZ", 99, 7)))) << c.what;
        ASSERT_EQ(ui.messages.size(), 1u) << c.what;
        EXPECT_NE(ui.messages[0].text.find("Unable to re-lay out the container: "), std::string::npos) << ui.messages[0].text;
        EXPECT_NE(ui.messages[0].text.find(c.says), std::string::npos) << c.what << ": " << ui.messages[0].text;
        EXPECT_EQ(writers::readFile(path), bytes) << c.what;
        EXPECT_FALSE(fs::exists(path + ".bak1")) << c.what;
        session.tree().closeAll();
    }
    // A block that no container entry holds: a material of a material file.
    load("m.emm", writers::writeEmm(mode(), {{"skin", {{"Alpha_W", {1, 2, 3, 4}}}}}));
    ui.messages.clear();
    EXPECT_FALSE(session.report(inject(listedBlock(2), Bytes(100, 1))));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].text.find("cannot change size"), std::string::npos) << ui.messages[0].text;
}

TEST_P(Repack, AFailureAtAnyWriteLeavesTheFileAsItWas) {
    const Bytes original = writers::writeEmb(mode(), {{block("#XYZ", 40, 1), "a"}, {block("#XYZ", 40, 2), "b"}});
    load("f.emb", original);
    const Bytes bigger = block("#XYZ", 300, 5);
    // The first inject runs without a fault to learn the size of the rewritten file, which the
    // list of faults is built from.
    ASSERT_TRUE(session.report(inject(listedBlock(2), bigger)));
    const int64_t newSize = static_cast<int64_t>(writers::readFile(path).size());
    for (const test::Fault& f : test::rewriteFaults(path, newSize)) {
        writers::writeFile(path, original);
        fs::remove(path + ".bak1");
        session.tree().closeAll();
        load("f.emb", original);
        ui.messages.clear();
        // Armed after the file is loaded and cleared right after the inject, so the fault can hit
        // neither the loading nor the checks that read the file back.
        f.arm();
        const bool done = session.report(inject(listedBlock(2), bigger));
        ioFaults().clear();
        // An empty message marks a fault the command must get over: it still succeeds, so the
        // checks for an untouched file do not apply.
        if (f.message.empty()) {
            EXPECT_TRUE(done) << f.what;
            continue;
        }
        EXPECT_FALSE(done) << f.what;
        ASSERT_EQ(ui.messages.size(), 1u) << f.what;
        EXPECT_EQ(ui.messages[0].text, f.message) << f.what;
        EXPECT_EQ(writers::readFile(path), original) << f.what;
        EXPECT_FALSE(fs::exists(path + ".bak1")) << f.what;
        EXPECT_EQ(test::filesIn(dir.path()), (std::vector<std::string>{"f.emb", "new.bin"})) << f.what;
    }
}

TEST_P(Repack, WithoutResizeTheRefusalStaysAsItWas) {
    const Bytes original = writers::writeEmb(mode(), {{block("#XYZ", 40, 1), "a"}});
    load("f.emb", original);
    // One byte more than the entry holds, with resize off. offerResize then tells the caller that
    // asking again with resize is an option.
    const CommandResult r = inject(listedBlock(2), block("#XYZ", 41, 1), false);
    ASSERT_TRUE(r.message);
    EXPECT_EQ(r.message->text, kSizeRefusal);
    EXPECT_TRUE(r.offerResize);
    EXPECT_EQ(writers::readFile(path), original);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, Repack, testing::ValuesIn(test::kBothModes),
                         [](const auto& info) { return test::modeName(info.param); });

}  // namespace
}  // namespace tavox
