// The table of forms: which form a chosen name asks for, that every form
// can do what its direction says, that requests run the form they name,
// and that the README's table of forms says what the table says.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "commands/commands.h"
#include "commands/forms.h"
#include "support/test_support.h"
#include "support/writer_helpers.h"
#include "writers/containers.h"
#include "writers/dds_writers.h"

namespace tavox {
namespace {

TEST(Forms, EveryRowCanDoWhatItsDirectionSaysAndNamesAreUnique) {
    // The direction is part of the key, so an export and an import may share a name, but two rows
    // of one direction may not.
    std::set<std::pair<FormDirection, std::string_view>> names;
    for (const Form& f : allForms()) {
        EXPECT_TRUE(names.insert({f.direction, f.name}).second) << f.name;
        // Comparing addresses shows that formOf returns the table's own row. It also catches a
        // repeated id, since one address cannot equal two rows.
        EXPECT_EQ(&formOf(f.id), &f) << f.name;
        EXPECT_FALSE(f.kinds.empty()) << f.name;
        // A row carries exactly one of the two functions, the one that fits its direction.
        if (f.direction == FormDirection::Export)
            EXPECT_TRUE(f.write && !f.read) << f.name;
        else
            EXPECT_TRUE(f.read && !f.write) << f.name;
    }
}

TEST(Forms, AChosenNameAsksForAFormByItsExtensionElseTheKindsFirst) {
    struct Case {
        BlockKind kind;
        const char* name;
        FormId form;
    };
    // An extension counts only if the kind has that form: "a.smd" gives SMD for an Emo, but an Emg
    // has no such form and falls back to its first, OBJ. Only the last extension is looked at, so
    // "a.png.bak" is not a picture and the texture goes out as DDS.
    const Case cases[] = {
        {BlockKind::Emg, "a.obj", FormId::Obj},       {BlockKind::Emg, "a.GLB", FormId::Glb},
        {BlockKind::Emg, "a.gltf", FormId::Gltf},     {BlockKind::Emg, "a.smd", FormId::Obj},
        {BlockKind::Emo, "a.smd", FormId::Smd},       {BlockKind::Emo, "a.SMD", FormId::Obj},  // ".smd" in lower case only
        {BlockKind::Emo, "a", FormId::Obj},           {BlockKind::Ema, "a.bin", FormId::Glb},
        {BlockKind::Ema, "a.Gltf", FormId::Gltf},     {BlockKind::Dds, "a.PNG", FormId::Png},
        {BlockKind::Dds, "a.png.bak", FormId::Dds},   {BlockKind::File, "a.json", FormId::Offsets},
    };
    for (const Case& c : cases) {
        const Form* f = extractFormFor(c.kind, c.name);
        // The result is dereferenced next, so a null must end the test here.
        ASSERT_TRUE(f) << c.name;
        EXPECT_EQ(f->id, c.form) << typeTagOf(c.kind) << " " << c.name;
    }
    // Null is a normal answer when no form fits, so a caller has to check for it before use.
    EXPECT_EQ(extractFormFor(BlockKind::Bcm, "a.txt"), nullptr);
    EXPECT_EQ(extractFormFor(BlockKind::MaterialValue, "a.bin"), nullptr);
}

TEST(Forms, AFileToInjectIsReadInTheFormItsNameAsksForElseTheBlocksOwn) {
    struct Case {
        BlockKind kind;
        const char* name;
        FormId form;
    };
    // The fallback differs by kind. An Emg takes an unknown name such as "a.txt" as OBJ positions,
    // while a texture, an Emb or an Emo takes it as bytes of the same size. So "a.obj" means
    // positions for an Emg but plain bytes for an Emo.
    const Case cases[] = {
        {BlockKind::Emg, "a.obj", FormId::ObjPositions}, {BlockKind::Emg, "a.txt", FormId::ObjPositions},
        {BlockKind::Dds, "a.DDS", FormId::DdsBytes},     {BlockKind::Dds, "a.bin", FormId::SameSizeBytes},
        {BlockKind::Dds, "a.Png", FormId::PngPicture},   {BlockKind::Emg, "a.png", FormId::ObjPositions},
        {BlockKind::Emb, "a.obj", FormId::SameSizeBytes},
        {BlockKind::Emg, "a.glb", FormId::GlbModel},     {BlockKind::Emo, "a.GLTF", FormId::GltfModel},
        {BlockKind::Emo, "a.obj", FormId::SameSizeBytes}, {BlockKind::Dds, "a.glb", FormId::SameSizeBytes},
    };
    for (const Case& c : cases) {
        const Form* f = importFormFor(c.kind, c.name);
        ASSERT_TRUE(f) << c.name;
        EXPECT_EQ(f->id, c.form) << typeTagOf(c.kind) << " " << c.name;
    }
    // A kind without an import form gives null, whatever the file is called.
    EXPECT_EQ(importFormFor(BlockKind::MaterialValue, "a.bin"), nullptr);
}

TEST(Forms, TheSaveDialogsOfferTheKindsFormsInOrder) {
    // Runs the kind's forms through the same conversion the dialogs use and keeps only the
    // patterns, in order.
    const auto patterns = [](BlockKind kind) {
        std::vector<std::string> p;
        for (const FileType& t : dialogTypes(extractForms(kind))) p.push_back(t.pattern);
        return p;
    };
    // Order is part of the contract: the first pattern belongs to the form that extractFormFor
    // falls back to, so "*.obj" leads for an Emg and "*.glb" for an Ema.
    EXPECT_EQ(patterns(BlockKind::Emg), (std::vector<std::string>{"*.obj", "*.glb", "*.gltf"}));
    EXPECT_EQ(patterns(BlockKind::Emo), (std::vector<std::string>{"*.obj", "*.smd", "*.glb", "*.gltf"}));
    EXPECT_EQ(patterns(BlockKind::Ema), (std::vector<std::string>{"*.glb", "*.gltf"}));
    EXPECT_EQ(patterns(BlockKind::Dds), (std::vector<std::string>{"*.dds", "*.png"}));
    EXPECT_EQ(patterns(BlockKind::File), (std::vector<std::string>{"*.txt"}));
    // Inject's open dialog on a texture offers DDS files and PNG pictures.
    const Question inject = questionFor(Command::Inject, AssetBlock{"t.dds", "DDS"});
    // Stops the test before the indexing below if the count is off.
    ASSERT_EQ(inject.types.size(), 2u);
    EXPECT_EQ(inject.types[0].pattern, "*.dds");
    EXPECT_EQ(inject.types[1].description, "PNG picture");
    EXPECT_EQ(inject.types[1].pattern, "*.png");
    // On a mesh or a model, glTF models beside OBJ and the block's own files.
    const auto injectPatterns = [](const char* type) {
        std::vector<std::string> p;
        for (const FileType& t : questionFor(Command::Inject, AssetBlock{"x", type}).types) p.push_back(t.pattern);
        return p;
    };
    // The block's own extension comes last, after the model formats. An Emo is offered no "*.obj",
    // in line with the import cases above, where such a file is read as plain bytes.
    EXPECT_EQ(injectPatterns("#EMG"), (std::vector<std::string>{"*.obj", "*.glb", "*.gltf", "*.emg"}));
    EXPECT_EQ(injectPatterns("#EMO"), (std::vector<std::string>{"*.glb", "*.gltf", "*.emo"}));
}

// A request names its form: the name of the file does not change it.
TEST(Forms, ARequestWritesTheFormItNames) {
    test::TempDir dir;
    // Stands in for the user and records the questions asked, which the last check of this test
    // relies on.
    test::ScriptedInterface ui;
    Session session(ui);
    const std::string path = dir.write("t.emb", writers::writeEmb(EndianMode::Little, {{writers::writeDdsSolid(4, 4, 0xFF102030), "t.dds"}}));
    ASSERT_TRUE(session.loadFile(path));
    // Goes from the last file listed to its first child, the container, and from that block to its
    // first entry, the texture. It is copied, so the requests below do not depend on the tree's
    // own object.
    const AssetBlock texture = *session.tree().topLevelItems().back()->children()[0]->block()->children[0];
    // The name ends in ".dds" but the request names PNG, so the content shows which of the two was
    // followed.
    ASSERT_TRUE(session.report(runRequest(session, {Command::Extract, texture, dir.file("picture.dds"), &formOf(FormId::Png)})));
    const writers::Bytes png = writers::readFile(dir.file("picture.dds"));
    // A PNG signature is eight bytes long, and its second to fourth bytes spell "PNG". The size is
    // checked first so that the iterators below stay in range.
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    // Without a form, the name asks: ".dds" is the texture's bytes.
    ASSERT_TRUE(session.report(runRequest(session, {Command::Extract, texture, dir.file("bytes.dds"), nullptr})));
    EXPECT_EQ(writers::readFile(dir.file("bytes.dds")), writers::writeDdsSolid(4, 4, 0xFF102030));
    // A form that does not apply to the block does nothing.
    EXPECT_TRUE(runRequest(session, {Command::Extract, texture, dir.file("x.obj"), &formOf(FormId::Obj)}).cancelled());
    // A cancelled request must not leave an empty file behind either.
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.obj")));
    // Each request carried its own path, so no dialog may have been opened, not even for the form
    // that did not apply.
    EXPECT_TRUE(ui.saveAsked.empty() && ui.openAsked.empty());
}

TEST(Forms, TheReadmesTableOfFormsIsTheTable) {
    std::ifstream in(TAVOX_README);
    // A missing README ends the test here with its path, instead of failing later as a table that
    // does not match.
    ASSERT_TRUE(in) << TAVOX_README;
    std::stringstream text;
    text << in.rdbuf();
    // The whole table is searched for as one piece, so a single changed space or row fails. After
    // a change to the forms, the table printed by the failure can be pasted into the README.
    EXPECT_NE(text.str().find(formsMarkdownTable()), std::string::npos)
        << "README.md should hold this table of forms:\n"
        << formsMarkdownTable();
}

}  // namespace
}  // namespace tavox
