// The layouts of the container formats (EMB, EMO with its skeleton section,
// EMG, EMM): every byte of a container our writers make is accounted for,
// the pointers give the positions the structures are at, and a damaged
// container says why its layout is incomplete.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

#include "assets/emb_layout.h"
#include "commands/session.h"
#include "commands/tree_readers.h"
#include "model/emg_layout.h"
#include "model/emm_layout.h"
#include "model/emo_layout.h"
#include "model_fixtures.h"
#include "support/test_support.h"
#include "support/writer_helpers.h"
#include "writers/anim_writers.h"
#include "writers/containers.h"

namespace tavox::test {
namespace {

using writers::Bytes;

// --- A pack of every container format --------------------------------------------

writers::EmgDesc texturedMesh() {
    writers::EmgDesc desc = numberedMesh(64, 5, {0, 1, 2, 2, 3, 4});
    desc.textureSets = {{0}, {1, 2}, {}, {3, 4, 5}};
    writers::EmgSubmeshDesc second;
    second.name = "second";
    second.textureSetIndex = 1;
    second.indices = {4, 3, 2};  // an odd count: the next submesh is aligned
    desc.submeshes.push_back(second);
    writers::EmgSubmeshDesc third;
    third.name = "bones only";
    third.bones = {1, 2, 3};
    desc.submeshes.push_back(third);
    return desc;
}

// Three bones, and with `extras` a model matrix and two IK entries after the names.
Bytes skeleton(EndianMode mode, bool extras = true) {
    writers::SkeletonDesc s;
    s.bones = {{"root", 0xFFFF}, {"spine", 0}, {"head", 1}};
    if (extras) {
        s.modelMatrix = writers::translation16(1, 2, 3);
        s.ikEntries = {writers::twoBoneIk(mode, 0, 0, 1, 2, 2, 0),
                       writers::blendConstraint(mode, 1, 2, 0, 1, 0.5f, 0.5f, 0)};
    }
    return writers::writeSkeletonSection(mode, s);
}

Bytes model(EndianMode mode) {
    writers::EmgDesc hidden = numberedMesh(40, 4, {0, 1, 2, 3}, true);
    hidden.visible = 0;
    return writers::writeEmo(mode, {writers::writeEmg(mode, texturedMesh()), writers::writeEmg(mode, hidden)},
                             skeleton(mode));
}

Bytes materials(EndianMode mode) {
    return writers::writeEmm(mode, {{"skin", {{"Spec_W", {1, 2, 3, 4}}, {"Color", {1, 2, 3, 4, 5, 6, 7, 8}}}},
                                    {"cloth", {}},
                                    {"metal", {{"Gloss_W", {9, 9, 9, 9}}}}});
}

Bytes pack(EndianMode mode) {
    return writers::writeEmb(mode, {{writers::writeDdsSolid(2, 2, 0xFF102030), "t.dds"},
                                    {model(mode), "hero.obj.emo"},
                                    {materials(mode), "hero.emm"},
                                    {writers::writeEmb(mode, {{Bytes{'#', 'E', 'M', 'A', 0, 0, 0, 0}, std::nullopt}}),
                                     "inner.emb"}});
}

// --- Checks ------------------------------------------------------------------------

uint64_t valueAt(const Bytes& file, int64_t at, int width, EndianMode mode) {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) {
        const uint64_t byte = file.at(static_cast<size_t>(at + i));
        v |= byte << (8 * (mode == EndianMode::Little ? i : width - 1 - i));
    }
    return v;
}

// The layout of a well-formed container: whole, its spans side by side
// without overlap, every unclaimed byte padding (zero), and every pointer
// holding, in the file's byte order, the distance from its base to where
// a structure starts.
void expectSound(const ContainerLayout& l, const Bytes& file, EndianMode mode, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(layoutFault(l), "");
    EXPECT_TRUE(l.complete) << l.problem;
    std::set<int64_t> starts;
    for (size_t i = 0; i < l.spans.size(); ++i) {
        const LayoutSpan& s = l.spans[i];
        starts.insert(s.offset);
        EXPECT_FALSE(s.outside) << spanText(s);
        if (i > 0) {
            EXPECT_LE(l.spans[i - 1].offset + l.spans[i - 1].size, s.offset) << spanText(s) << " overlaps";
        }
    }
    for (const LayoutGap& g : l.gaps())
        for (int64_t at = g.offset; at < g.offset + g.size; ++at) ASSERT_EQ(file.at(static_cast<size_t>(at)), 0) << at;
    EXPECT_FALSE(l.pointers.empty());
    for (const LayoutPointer& p : l.pointers) {
        const uint64_t mask = p.width == 2 ? 0xFFFF : 0xFFFFFFFF;
        EXPECT_EQ(valueAt(file, p.at, p.width, mode), static_cast<uint64_t>(p.target - p.base) & mask) << p.at;
        EXPECT_TRUE(starts.count(p.target)) << "nothing starts at " << p.target;
    }
}

class Layouts : public ::testing::TestWithParam<EndianMode> {
protected:
    EndianMode mode() const { return GetParam(); }

    // Every container of the listed file with its layout, in tree order.
    std::vector<std::pair<const TreeItem*, ContainerLayout>> listedLayouts(const Bytes& file) {
        session = std::make_unique<Session>(ui);
        session->setEndianMode(mode());
        const std::string path = dir.write("pack.emb", file);
        EXPECT_TRUE(session->loadFile(path));
        in.open(path);
        FileLayouts layouts(mode(), in);
        std::vector<std::pair<const TreeItem*, ContainerLayout>> out;
        std::function<void(const TreeItem&)> walk = [&](const TreeItem& item) {
            if (auto l = layouts.layoutOf(item)) out.emplace_back(&item, *l);
            for (const auto& child : item.children()) walk(*child);
        };
        walk(*session->tree().topLevelItems().back());
        return out;
    }

    TempDir dir;
    ScriptedInterface ui;
    std::unique_ptr<Session> session;
    InputStream in;
};
INSTANTIATE_TEST_SUITE_P(Both, Layouts, ::testing::ValuesIn(kBothModes),
                         [](const auto& info) { return modeName(info.param); });

TEST_P(Layouts, EveryByteOfOurContainersIsAccountedFor) {
    const Bytes file = pack(mode());
    const auto layouts = listedLayouts(file);
    std::vector<std::string> kinds;
    for (const auto& [item, layout] : layouts) {
        kinds.push_back(item->caption());
        expectSound(layout, file, mode(), item->caption());
        // The layout covers the block as the tree lists it, but for the
        // last part of a model, which the tree lists 8 bytes longer.
        EXPECT_EQ(layout.offset, item->block()->offset);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"#EMB (pack.emb)", "#EMO (hero.obj.emo)", "#EMG (body) (second) (bones only)",
                                               "[OFF]#EMG (body)", "#EMM (hero.emm)", "#EMB (inner.emb)"}));

    // What each layout holds, by kind of span.
    auto count = [](const ContainerLayout& l, SpanKind kind) {
        return std::count_if(l.spans.begin(), l.spans.end(), [&](const LayoutSpan& s) { return s.kind == kind; });
    };
    const ContainerLayout& emb = layouts[0].second;
    EXPECT_EQ(count(emb, SpanKind::EmbEntryData), 4);
    EXPECT_EQ(count(emb, SpanKind::EmbEntryName), 4);
    const ContainerLayout& emo = layouts[1].second;
    EXPECT_EQ(count(emo, SpanKind::EmoPart), 2);
    EXPECT_EQ(count(emo, SpanKind::BoneName), 3);
    EXPECT_EQ(count(emo, SpanKind::ModelMatrix), 1);
    EXPECT_EQ(count(emo, SpanKind::IkEntry), 2);
    const ContainerLayout& mesh = layouts[2].second;
    EXPECT_EQ(count(mesh, SpanKind::TextureSet), 4);
    EXPECT_EQ(count(mesh, SpanKind::Submesh), 3);
    EXPECT_EQ(count(mesh, SpanKind::SubmeshIndices), 2);
    EXPECT_EQ(count(mesh, SpanKind::SubmeshBones), 2);
    EXPECT_EQ(count(layouts[4].second, SpanKind::MaterialParameter), 3);
    // The inner container's only entry is unnamed: its name table is the 0 that ends it.
    EXPECT_EQ(count(layouts[5].second, SpanKind::EmbEntryName), 0);
    EXPECT_EQ(count(layouts[5].second, SpanKind::EmbNameTable), 1);

    // A model's last part: the tree lists it up to 8 bytes past the model's
    // end; the layout keeps its true bytes, and so does the part's own layout.
    const AssetBlock& modelBlock = *layouts[1].first->block();
    const AssetBlock& lastPart = *layouts[3].first->block();
    EXPECT_EQ(lastPart.offset + lastPart.size, modelBlock.offset + modelBlock.size + 8);
    EXPECT_EQ(emo.spans.back().kind, SpanKind::EmoPart);
    EXPECT_EQ(emo.spans.back().offset + emo.spans.back().size, modelBlock.offset + modelBlock.size);
    EXPECT_EQ(layouts[3].second.size, emo.spans.back().size);
}

TEST_P(Layouts, AStandaloneFileOfEachFormat) {
    InputStream stream;
    for (const auto& [kind, bytes] : {std::pair{BlockKind::Emo, model(mode())},
                                      std::pair{BlockKind::Emg, writers::writeEmg(mode(), texturedMesh())},
                                      std::pair{BlockKind::Emm, materials(mode())},
                                      std::pair{BlockKind::Emb, writers::writeEmb(mode(), {})}}) {
        stream.openMemory(bytes.data(), bytes.size());
        const auto l = containerLayoutOf(mode(), stream, kind, 0, static_cast<int64_t>(bytes.size()), SIZE_MAX);
        ASSERT_TRUE(l);
        expectSound(*l, bytes, mode(), std::string(typeTagOf(kind)));
        EXPECT_EQ(l->kind, kind);
    }
}

// Damage and what each layout says about it.
TEST_P(Layouts, ADamagedContainerSaysWhyItIsIncomplete) {
    const EndianMode m = mode();
    auto patched = [&](Bytes bytes, size_t at, uint32_t value, int width) {
        writers::ByteWriter w(m);
        width == 2 ? w.u16(static_cast<uint16_t>(value)) : w.u32(value);
        std::copy(w.data().begin(), w.data().end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        return bytes;
    };
    writers::EmgLayout meshAt;
    const Bytes mesh = writers::writeEmg(m, texturedMesh(), meshAt);
    const Bytes emo = writers::writeEmo(m, {mesh}, skeleton(m));
    Bytes cut = emo;
    cut.resize(cut.size() - 10);
    Bytes unterminated = writers::writeEmo(m, {}, skeleton(m, false));
    while (unterminated.back() == 0) unterminated.pop_back();  // the last name's NUL and the padding

    struct Case {
        const char* name;
        BlockKind kind;
        Bytes bytes;
        std::string problem;
        size_t budget = SIZE_MAX;
        int64_t size = -1;  // the container's size; -1: the file's
    };
    const std::vector<Case> cases = {
        {"entry count", BlockKind::Emb, patched(pack(m), 12, 0xFFFFFFFF, 4), "the entry table holds 4294967295 entries"},
        {"entry placed past the container", BlockKind::Emb, patched(pack(m), 32, 0x100000, 4),
         "entry 0 runs past the end of the file"},
        {"part table", BlockKind::Emo, patched(emo, 32, 0xFFFF, 2), "the part table holds 65535 offsets"},
        {"part before the model", BlockKind::Emo, patched(emo, 40, 0xFFFFFF00, 4), "part 0 starts outside the model"},
        {"model cut short", BlockKind::Emo, cut, "the container runs past the end of the file", SIZE_MAX,
         static_cast<int64_t>(emo.size())},
        {"bone name without its end", BlockKind::Emo, unterminated, "bone name 2 runs to the end of the file without its NUL"},
        {"submesh table", BlockKind::Emg, patched(mesh, 42, 0xFFFF, 2), "the submesh table holds 65535 offsets"},
        {"vertex data past the end", BlockKind::Emg, patched(mesh, 16 + 16, 0xFFFF, 2),
         "vertex data runs past the end of the file"},
        {"texture set past the end", BlockKind::Emg, patched(mesh, meshAt.textureSetTable, 0x7FFFFFF0, 4),
         "texture set 0 runs past the end of the file"},
        {"material table", BlockKind::Emm, patched(materials(m), 16, 0xFFFF, 2), "the material table holds 65535 offsets"},
        {"budget", BlockKind::Emm, materials(m), "material 0: stopped after 1 parameters: the budget of structures ran out", 4},
    };
    InputStream stream;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stream.openMemory(c.bytes.data(), c.bytes.size());
        const int64_t size = c.size >= 0 ? c.size : static_cast<int64_t>(c.bytes.size());
        const auto l = containerLayoutOf(m, stream, c.kind, 0, size, c.budget);
        ASSERT_TRUE(l);
        EXPECT_FALSE(l->complete);
        EXPECT_EQ(l->problem.substr(0, c.problem.size()), c.problem) << l->problem;
        EXPECT_EQ(layoutFault(*l), "");
    }
}

// The tree lists a container from its layout in windows; one listed again
// and again costs a window each time, and a whole layout stops at its budget.
TEST_P(Layouts, WindowsAndBudgets) {
    std::vector<writers::EmbEntry> entries;
    for (int i = 0; i < 600; ++i) entries.push_back({Bytes{'#', 'E', 'M', 'A', 0, 0, 0, 0}, "e" + std::to_string(i)});
    const Bytes bytes = writers::writeEmb(mode(), entries);
    InputStream stream;
    stream.openMemory(bytes.data(), bytes.size());
    const int64_t size = static_cast<int64_t>(bytes.size());

    const EmbLayout whole = parseEmbLayout(mode(), stream, 0, size);
    ASSERT_EQ(whole.entries.size(), 600u);
    const EmbLayout window = parseEmbLayout(mode(), stream, 0, size, {256, 256, false});
    ASSERT_EQ(window.entries.size(), 256u);
    EXPECT_EQ(window.entries[0].slot, whole.entries[256].slot);
    EXPECT_EQ(window.entries[0].nameText, "e256");
    EXPECT_TRUE(window.namesGoOn);
    // A window after the name table ended reads no names.
    EXPECT_EQ(parseEmbLayout(mode(), stream, 0, size, {256, 256, false}, false).entries[0].nameOffset, 0u);

    const EmbLayout cut = parseEmbLayout(mode(), stream, 0, size, {0, 100, true});
    EXPECT_EQ(cut.entries.size(), 100u);
    EXPECT_EQ(cut.status.problem, "stopped after 100 of 600 entries: the budget of structures ran out");
    EXPECT_EQ(layoutFault(containerLayout(cut, size)), "");
}

}  // namespace
}  // namespace tavox::test
