// The block tree of models, meshes and materials: captions, type tags,
// offsets and sizes as the tree readers list them.

#include <gtest/gtest.h>

#include "commands/commands.h"
#include "commands/commands.h"
#include "model/emm.h"
#include "model/emo.h"
#include "model_fixtures.h"
#include "support/test_support.h"
#include "writers/containers.h"

namespace tavox::test {
namespace {

using writers::Bytes;

class ModelTree : public ::testing::TestWithParam<EndianMode> {
protected:
    ModelTree() : session(ui) {
        session.setEndianMode(GetParam());
    }
    EndianMode mode() const { return GetParam(); }
    // The block at the start of a freshly loaded file.
    const TreeItem* load(const std::string& name, const Bytes& bytes) {
        const std::string path = dir.write(name, bytes);
        EXPECT_TRUE(session.loadFile(path));
        return session.tree().topLevelItems().back()->children().at(0).get();
    }
    static std::vector<std::string> captions(const TreeItem* item) {
        std::vector<std::string> out;
        for (const auto& c : item->children()) out.push_back(c->caption());
        return out;
    }

    ScriptedInterface ui;
    Session session;
    TempDir dir;
};
INSTANTIATE_TEST_SUITE_P(Both, ModelTree, ::testing::ValuesIn(kBothModes),
                         [](const auto& info) { return modeName(info.param); });

writers::EmgDesc twoSubmeshes(uint16_t size, const char* a, const char* b, uint16_t visible) {
    writers::EmgDesc desc = numberedMesh(size, 4, {0, 1, 2});
    desc.visible = visible;
    desc.submeshes[0].name = a;
    writers::EmgSubmeshDesc second;
    second.name = b;
    second.indices = {1, 2, 3};
    desc.submeshes.push_back(second);
    return desc;
}

TEST_P(ModelTree, ModelPartsAreListedWithVisibilityAndSubmeshNames) {
    const Bytes shown = writers::writeEmg(mode(), twoSubmeshes(64, "head", "hair", 1));
    const Bytes hidden = writers::writeEmg(mode(), twoSubmeshes(40, "cape", "belt", 0));
    const Bytes other = {'#', 'X', 'Y', 'Z', 0, 0, 0, 0};
    const Bytes emo = writers::writeEmo(mode(), {shown, hidden, other});
    const TreeItem* model = load("hero.obj.emo", emo);

    EXPECT_EQ(model->caption(), "#EMO (hero.obj.emo)");
    EXPECT_EQ(captions(model), (std::vector<std::string>{"#EMG (head) (hair)", "[OFF]#EMG (cape) (belt)", "#XYZ"}));

    // Offsets from the part table; every part runs to the next, the last to
    // 8 bytes past the end of the model block.
    std::vector<int64_t> positions;
    InputStream in;
    in.openMemory(emo.data(), emo.size());
    readEmoPartPositions(mode(), in, 0, positions);
    ASSERT_EQ(positions.size(), 3u);
    const auto& parts = model->block()->children;
    ASSERT_EQ(parts.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(parts[i]->offset, positions[i]);
    EXPECT_EQ(parts[0]->size, positions[1] - positions[0]);
    EXPECT_EQ(parts[1]->size, positions[2] - positions[1]);
    EXPECT_EQ(parts[2]->size, static_cast<int64_t>(emo.size()) - positions[2] + 8);
    EXPECT_EQ(parts[0]->typeTag, "#EMG");
    EXPECT_EQ(parts[2]->typeTag, "#XYZ");
    EXPECT_TRUE(parts[0]->children.empty());
}

TEST_P(ModelTree, AModelWithoutPartsAndAMeshFile) {
    EXPECT_TRUE(load("empty.emo", writers::writeEmo(mode(), {}))->children().empty());
    const TreeItem* mesh = load("lone.emg", writers::writeEmg(mode(), twoSubmeshes(32, "a", "b", 2)));
    EXPECT_EQ(mesh->caption(), "[OFF]#EMG (a) (b) (lone.emg)");
    EXPECT_EQ(mesh->block()->name, "lone.emg");
}

TEST_P(ModelTree, APartTableLongerThanTheFileListsOnlyWhatExists) {
    Bytes emo = writers::writeEmo(mode(), {writers::writeEmg(mode(), twoSubmeshes(32, "a", "b", 1))});
    writers::ByteWriter count(mode());
    count.u16(0xFFFF);
    std::copy(count.data().begin(), count.data().end(), emo.begin() + 32);
    const TreeItem* model = load("long.emo", emo);
    EXPECT_LT(model->children().size(), emo.size() / 4);
    EXPECT_EQ(model->children().at(0)->caption(), "#EMG (a) (b)");
}

Bytes materialFile(EndianMode mode) {
    return writers::writeEmm(mode, {{"skin",
                                     {{"Spec_W", {0x3F, 0x80, 0x00, 0x00}},
                                      {"Color", {1, 2, 3, 4, 5, 6, 7, 0xAB}},
                                      {"My_Wide", {0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8}}}},
                                    {"cloth", {{"Gloss_W", {0, 0, 0x20, 0x41}}}}});
}

// A container whose entries all point at one mesh with many submeshes:
// every listing of the mesh adds a name per submesh to its caption. The
// names count against the per-file item limit, so the listing stays
// proportional to the file instead of repeating hundreds of names per entry.
TEST_P(ModelTree, SubmeshNamesCountAgainstTheItemLimit) {
    writers::EmgDesc desc = numberedMesh(32, 3, {0, 1, 2});
    desc.submeshes.clear();
    for (int i = 0; i < 300; ++i) desc.submeshes.push_back({"part" + std::to_string(i), 0, {0, 1, 2}, {}, {}});
    const Bytes mesh = writers::writeEmg(mode(), desc);
    writers::ByteWriter w(mode());
    const uint32_t entries = 3000;
    const size_t meshAt = 32 + 8 * entries + 16;
    for (char c : {'#', 'E', 'M', 'B'}) w.u8(static_cast<uint8_t>(c));
    w.u16(0);
    w.u16(32);
    w.u32(0);
    w.u32(entries);
    w.padTo(32);
    for (uint32_t i = 0; i < entries; ++i) {
        w.u32(static_cast<uint32_t>(meshAt - (32 + 8 * i)));
        w.u32(static_cast<uint32_t>(mesh.size()));
    }
    w.u32(0);
    w.padTo(meshAt);
    w.bytes(mesh);
    const Bytes file = w.take();

    const TreeItem* emb = load("many.emb", file);
    size_t items = 0, names = 0;
    for (const auto& child : emb->children()) {
        ++items;
        const std::string& caption = child->caption();
        for (size_t at = caption.find(" (part"); at != std::string::npos; at = caption.find(" (part", at + 1)) ++names;
    }
    EXPECT_TRUE(session.tree().lastListingTruncated());
    EXPECT_LE(items + names + 1, std::max<size_t>(ContainerViewer::kMinItemLimit, file.size() / ContainerViewer::kBytesPerItem));
    // The first listing of the mesh is whole.
    EXPECT_EQ(emb->children()[0]->caption().find(" (part299)") != std::string::npos, true);
}

TEST_P(ModelTree, MaterialsAndTheirValuesInHexadecimal) {
    const TreeItem* emm = load("hero.emm", materialFile(mode()));
    EXPECT_EQ(emm->caption(), "#EMM (hero.emm)");
    EXPECT_EQ(captions(emm), (std::vector<std::string>{"Material (skin)", "Material (cloth)"}));
    const TreeItem* skin = emm->children()[0].get();
    // The same digits in both byte orders: values are bytes in file order.
    EXPECT_EQ(captions(skin), (std::vector<std::string>{"Spec_W=0x3F800000", "Color=0x01020304050607AB",
                                                        "My_Wide=0xFFFEFDFCFBFAF9F8"}));
    EXPECT_EQ(captions(emm->children()[1].get()), (std::vector<std::string>{"Gloss_W=0x00002041"}));

    const AssetBlock& material = *skin->block();
    EXPECT_EQ(material.typeTag, "Material");
    EXPECT_EQ(material.name, "skin");
    EXPECT_EQ(material.size, 32 + 36 + 40 + 40);
    const AssetBlock& value = *material.children.at(0);
    EXPECT_EQ(value.typeTag, "MaterialValue");
    EXPECT_EQ(value.name, "Spec_W=0x3F800000");
    EXPECT_EQ(value.offset, material.offset + 32);
    EXPECT_EQ(value.size, 36);
    EXPECT_EQ(material.children.at(1)->size, 40);
    EXPECT_EQ(material.children.at(2)->offset, material.offset + 32 + 36 + 40);
}

TEST_P(ModelTree, MaterialsInsideAContainerAndOvershootingParameters) {
    // Inside an EMB the last material runs to the end of the EMM block.
    const Bytes emb = writers::writeEmb(mode(), {{materialFile(mode()), std::string("hero.emm")}});
    const TreeItem* container = load("pack.emb", emb);
    const TreeItem* emm = container->children().at(0).get();
    EXPECT_EQ(emm->caption(), "#EMM (hero.emm)");
    EXPECT_EQ(captions(emm->children().at(1).get()), (std::vector<std::string>{"Gloss_W=0x00002041"}));

    // A material whose extent ends inside a parameter keeps that parameter,
    // the last that starts inside it.
    Bytes bytes = materialFile(mode());
    writers::ByteWriter second(mode());
    second.u32(12 + 32 + 36 + 10);  // material 0 (at 12 from the table) ends inside its second parameter
    std::copy(second.data().begin(), second.data().end(), bytes.begin() + 16 + 4 + 4);
    const TreeItem* cut = load("cut.emm", bytes);
    EXPECT_EQ(captions(cut->children().at(0).get()), (std::vector<std::string>{"Spec_W=0x3F800000", "Color=0x01020304050607AB"}));
}

TEST_P(ModelTree, ShowMaterialValueReadsTheValueAgain) {
    const TreeItem* emm = load("hero.emm", materialFile(mode()));
    const AssetBlock value = *emm->children()[0]->children()[1]->block();
    EXPECT_TRUE(session.report(injectBlock(session, value)));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "0x01020304050607AB");
    EXPECT_EQ(ui.messages[0].title, "Color");
    EXPECT_EQ(ui.messages[0].icon, MessageIcon::Information);

    AssetBlock gone = value;
    gone.path = dir.file("missing.emm");
    EXPECT_FALSE(session.report(injectBlock(session, gone)));
    EXPECT_EQ(ui.messages.size(), 1u);
}

}  // namespace
}  // namespace tavox::test
