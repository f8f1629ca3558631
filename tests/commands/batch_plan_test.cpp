// The batch export's plan on trees listed from memory: the forms each kind
// is written in by the options, and the names its files take in their
// folders, without a file read or written.

#include <gtest/gtest.h>

#include "assets/input_stream.h"
#include "commands/batch_plan.h"
#include "commands/tree_readers.h"
#include "writers/containers.h"

namespace tavox {
namespace {

using writers::Bytes;

// The lists grow together, so sources[i], trees[i] and the i-th file added stay in step, and that
// pairing is what planBatch is given.
struct Listed {
    ContainerViewer tree{formatTreeReaders()};
    // The bytes are kept here after add returns, because each stream is opened on this memory and
    // not on a file on disk.
    std::vector<Bytes> files;
    std::vector<BatchSource> sources;
    // Pointers to items that tree owns, so they hold only while this struct and those items live.
    std::vector<const TreeItem*> trees;

    // A failed listing returns early through ASSERT_TRUE, before sources and trees are touched, so
    // those two still match in length.
    void add(const std::string& path, std::vector<std::string> relative, Bytes bytes) {
        files.push_back(std::move(bytes));
        InputStream in;
        // The argument was moved from above, so the data must come from files.back().
        in.openMemory(files.back().data(), files.back().size());
        ASSERT_TRUE(tree.openStreamIntoTree(EndianMode::Little, path, in));
        BatchSource s;
        s.path = s.readPath = path;
        s.relative = std::move(relative);
        s.listed = true;
        sources.push_back(s);
        // The item just listed is the last top-level one, so this has to follow the opening
        // directly.
        trees.push_back(tree.topLevelItems().back().get());
    }
};

Bytes texture(uint32_t colour) { return writers::writeDdsSolid(4, 4, colour); }

TEST(BatchPlan, NamesAreSafeAndClashesInAFolderAreNumberedWithoutCase) {
    Listed l;
    l.add("game/pack.emb", {"game", "pack.emb"},
          writers::writeEmb(EndianMode::Little, {{texture(1), "floor.dds"},
                                                 {texture(2), "FLOOR.DDS"},
                                                 {texture(3), "../evil.dds"},
                                                 {Bytes{'#', 'Q', 'Q', 'Q', 1, 2}, "notes"},
                                                 {texture(4), std::nullopt}}));
    // A second file whose folder name clashes with the first's without case.
    l.add("game/PACK.EMB", {"game", "PACK.EMB"}, writers::writeEmb(EndianMode::Little, {{texture(5), "a.dds"}}));
    BatchOptions options;
    options.textures = TextureForm::Both;
    // The order of adding matters: the first file keeps its folder name and the later one is
    // numbered, with "~2" put before the extension.
    const BatchPlan plan = planBatch(l.sources, l.trees, options);
    EXPECT_EQ(plan.sources[0].folder, "game/pack.emb");
    EXPECT_EQ(plan.sources[1].folder, "game/PACK~2.EMB");
    std::vector<std::string> outputs;
    // jobs holds indexes into blocks. Flattening them in job order makes the comparison below
    // check order as well as names.
    for (size_t j : plan.jobs) {
        const PlannedBlock& p = plan.blocks[j];
        for (const std::string& o : p.outputs) outputs.push_back(p.folder + "/" + o);
    }
    // "FLOOR.DDS" meets floor.png and floor.dds, so both its outputs take "~2" and it keeps its
    // own spelling of the extension. The slash in "../evil.dds" becomes an underscore, so the name
    // cannot leave its folder. That entry is blocks[4], notes follows as 5, and the unnamed one is
    // 6.
    EXPECT_EQ(outputs, (std::vector<std::string>{
                           "game/pack.emb/floor.png", "game/pack.emb/floor.dds",          //
                           "game/pack.emb/FLOOR~2.png", "game/pack.emb/FLOOR~2.DDS",      // png and dds both free
                           "game/pack.emb/.._evil.png", "game/pack.emb/.._evil.dds",      //
                           "game/pack.emb/notes.bin",                                     //
                           "game/pack.emb/6.png", "game/pack.emb/6.bin",                  // unnamed: its number
                           "game/PACK~2.EMB/a.png", "game/PACK~2.EMB/a.dds",
                       }));
    // Tree paths keep the names as found.
    EXPECT_EQ(plan.blocks[4].treePath, "game/pack.emb/pack.emb/../evil.dds");
}

TEST(BatchPlan, EachKindIsWrittenInTheFormsItsRowAndTheOptionsGive) {
    struct Case {
        BatchAction action;
        FormId models;
        bool smd;
        std::vector<FormId> forms;
    };
    // An animation asked for as OBJ falls back to GLB, since OBJ holds no motion. A mesh stays OBJ
    // whatever the options say, and smd adds a second form to models and animations only.
    const Case cases[] = {
        {BatchAction::Model, FormId::Glb, false, {FormId::Glb}},
        {BatchAction::Model, FormId::Obj, true, {FormId::Obj, FormId::Smd}},
        {BatchAction::Animation, FormId::Obj, false, {FormId::Glb}},
        {BatchAction::Animation, FormId::Gltf, true, {FormId::Gltf, FormId::AnimationSmds}},
        {BatchAction::Mesh, FormId::Gltf, true, {FormId::Obj}},
        {BatchAction::MoveTables, FormId::Glb, false, {FormId::MoveListsText, FormId::MoveListsJson}},
        {BatchAction::Shader, FormId::Glb, false, {FormId::Bytes, FormId::ShaderText}},
        {BatchAction::None, FormId::Glb, true, {}},
    };
    for (const Case& c : cases) {
        BatchOptions o;
        o.models = c.models;
        o.smd = c.smd;
        EXPECT_EQ(batchForms(c.action, o), c.forms) << batchActionName(c.action);
    }
    // A glTF export is two files, and both names must be reserved together.
    EXPECT_EQ(batchOutputs(FormId::Gltf, "m"), (std::vector<std::string>{"m.gltf", "m.bin"}));
    EXPECT_EQ(batchOutputs(FormId::AnimationSmds, "a"), std::vector<std::string>{"a_smd/skeleton.smd"});
    // The target is the folder, while the outputs name the file inside it.
    EXPECT_EQ(batchTarget(FormId::AnimationSmds, "a"), "a_smd");
    EXPECT_EQ(batchOutputs(FormId::Bytes, "x.y"), std::vector<std::string>{"x.y"});
}

}  // namespace
}  // namespace tavox
