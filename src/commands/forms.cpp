/*
 * Holds one static table with a row for each way a block can be exported or imported, and answers
 * every question about forms from it. Callers pick a row by id, by command-line name and
 * direction, or by block kind and file name, then call its write or read function. Row order
 * matters: menus list forms in that order, and the first suitable row is the fallback for an
 * export. The usage text and the Markdown table walk the same rows. Pointers handed out refer to
 * the table itself, which is not changed once built, so they stay valid while the program runs.
 */
#include "commands/forms.h"

#include <algorithm>

#include "commands/exports.h"
#include "commands/gltf_export.h"
#include "commands/gltf_import.h"
#include "commands/material_values.h"
#include "commands/name_text.h"
#include "commands/texture_export.h"
#include "commands/texture_import.h"

namespace tavox {

namespace {

using K = BlockKind;
constexpr FormDirection Out = FormDirection::Export;
constexpr FormDirection In = FormDirection::Import;
// The two byte forms copy this list when the table is first built, so it must be initialised
// before anything calls table(). A new BlockKind has to be added here to be covered by them. The
// text functions recognise an "any" form by comparing list sizes with this one, so a narrower form
// must not list a kind twice.
const std::vector<BlockKind> kEveryKind = {K::Unknown, K::File,   K::Emb,    K::Emo,      K::Emg,
                                           K::Emm,     K::Ema,    K::Bcm,    K::Dds,      K::Shader,
                                           K::Material, K::MaterialValue};

// Exports first, each kind's forms in the order its save dialog offers them.
const std::vector<Form>& table() {
    // Built on the first call by a lambda that runs once; C++ makes that initialisation safe
    // across threads.
    static const std::vector<Form> forms = [] {
        std::vector<Form> f;
        const auto out = [&](FormId id, std::string_view name, std::string_view description, std::string_view extension,
                             bool menus, std::vector<BlockKind> kinds, ExportFn write) {
            // The braces fill Form by position, so these values must follow the order of its
            // fields. The last one, read, stays empty for an export, just as write does for an
            // import; check the direction before calling either.
            f.push_back(Form{id, Out, name, description, extension, false, menus, std::move(kinds), std::move(write), {}});
        };
        const auto in = [&](FormId id, std::string_view name, std::string_view description, std::string_view extension,
                            std::vector<BlockKind> kinds, ImportFn read) {
            f.push_back(Form{id, In, name, description, extension, false, true, std::move(kinds), {}, std::move(read)});
        };
        // Obj comes first so that it is the fallback for meshes and models. An animation block's
        // first menu form is Glb, and a texture's is Dds.
        out(FormId::Obj, "obj", "Wavefront OBJ", ".obj", true, {K::Emg, K::Emo}, exportObj);
        out(FormId::Smd, "smd", "Studiomdl Data skeleton", ".smd", true, {K::Emo}, exportSmd);
        // Applies to the row just added, so it has to stay directly after the Smd line.
        f.back().extensionCaseSensitive = true;
        out(FormId::Glb, "glb", "glTF binary", ".glb", true, {K::Emo, K::Emg, K::Ema}, exportGlb);
        out(FormId::Gltf, "gltf", "glTF with its files beside it", ".gltf", true, {K::Emo, K::Emg, K::Ema},
            exportGltfFiles);
        out(FormId::Dds, "dds", "DDS texture", ".dds", true, {K::Dds}, exportBytes);
        out(FormId::Png, "png", "PNG picture", ".png", true, {K::Dds}, exportPng);
        out(FormId::Offsets, "offsets", "Offsets listing", ".txt", true, {K::File}, exportOffsetsListing);
        out(FormId::Bytes, "bytes", "The block's bytes", "", false, kEveryKind, exportBytes);
        out(FormId::AnimationSmds, "smd-animations", "Studiomdl Data skeleton and animations", "_smd/", false,
            {K::Ema}, exportAnimationSmds);
        out(FormId::MaterialsJson, "materials-json", "Materials and values as JSON", ".json", false, {K::Emm},
            exportMaterialsJson);
        out(FormId::MoveListsText, "move-lists", "Move lists as text", ".txt", false, {K::Bcm}, exportMoveListsText);
        out(FormId::MoveListsJson, "move-lists-json", "Move lists as JSON", ".json", false, {K::Bcm},
            exportMoveListsJson);
        out(FormId::ShaderText, "shader-text", "Shader description and disassembly", ".txt", false, {K::Shader},
            exportShaderText);
        in(FormId::ObjPositions, "obj", "Wavefront OBJ (positions)", ".obj", {K::Emg}, importObjPositions);
        in(FormId::GlbModel, "glb", "glTF binary model", ".glb", {K::Emo, K::Emg}, importGltf);
        in(FormId::GltfModel, "gltf", "glTF model with its files beside it", ".gltf", {K::Emo, K::Emg}, importGltf);
        in(FormId::DdsBytes, "dds", "DDS texture", ".dds", {K::Dds}, importSameSize);
        in(FormId::PngPicture, "png", "PNG picture", ".png", {K::Dds}, importPng);
        in(FormId::EmgBytes, "emg", "EMG mesh", ".emg", {K::Emg}, importSameSize);
        in(FormId::EmoBytes, "emo", "EMO model", ".emo", {K::Emo}, importSameSize);
        in(FormId::EmbBytes, "emb", "EMB container", ".emb", {K::Emb}, importSameSize);
        in(FormId::MaterialValues, "materials-json", "Materials and values as JSON", ".json", {K::Emm},
           importMaterialsJson);
        // The empty extension keeps this row out of importForms; importFormFor reaches it by id as
        // the fallback.
        in(FormId::SameSizeBytes, "bytes", "A file of the block's bytes", "", kEveryKind, importSameSize);
        return f;
    }();
    return forms;
}

std::string_view kindText(BlockKind kind) {
    switch (kind) {
        case BlockKind::Unknown: return "any other";
        case BlockKind::File: return "file";
        default: return typeTagOf(kind);
    }
}

}  // namespace

bool Form::appliesTo(BlockKind kind) const { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); }

std::string Form::pattern() const {
    // A folder form such as "_smd/" has no file extension to filter on, so it gets the same "*" as
    // a form with none.
    if (extension.empty() || extension.back() == '/') return "*";
    return "*" + std::string(extension);
}

bool Form::namedBy(std::string_view fileName) const {
    // Without this test an empty extension would match every name, since any string ends in the
    // empty string.
    if (extension.empty() || extension.back() == '/') return false;
    return extensionCaseSensitive ? endsWith(fileName, extension) : endsWithIgnoringCase(fileName, extension);
}

std::span<const Form> allForms() { return table(); }

const Form& formOf(FormId id) {
    for (const Form& f : table())
        if (f.id == id) return f;
    // A FormId added without a row would quietly come back as the Obj export, so add the two
    // together.
    return table().front();  // every id has its row
}

const Form* formNamed(std::string_view name, FormDirection direction) {
    for (const Form& f : table())
        if (f.direction == direction && f.name == name) return &f;
    return nullptr;
}

std::vector<const Form*> extractForms(BlockKind kind) {
    std::vector<const Form*> forms;
    for (const Form& f : table())
        if (f.direction == Out && f.offeredByMenus && f.appliesTo(kind)) forms.push_back(&f);
    return forms;
}

std::vector<const Form*> importForms(BlockKind kind) {
    std::vector<const Form*> forms;
    for (const Form& f : table())
        if (f.direction == In && !f.extension.empty() && f.appliesTo(kind)) forms.push_back(&f);
    return forms;
}

const Form* importFormFor(BlockKind kind, std::string_view fileName) {
    // A material value is in the byte form's list of kinds, so without this return the fallback
    // below would offer to overwrite it.
    if (kind == BlockKind::MaterialValue) return nullptr;
    for (const Form* f : importForms(kind))
        if (f->namedBy(fileName)) return f;
    // For a mesh, "part.emg" matches the EmgBytes row above, while "part.bin" matches none and is
    // read as OBJ positions. For other kinds an unmatched name means raw bytes.
    return &formOf(kind == BlockKind::Emg ? FormId::ObjPositions : FormId::SameSizeBytes);
}

const Form* extractFormFor(BlockKind kind, std::string_view fileName) {
    const std::vector<const Form*> forms = extractForms(kind);
    for (const Form* f : forms)
        if (f->namedBy(fileName)) return f;
    // For a model, "body.smd" gives Smd, but "body.SMD" fails the case-sensitive comparison and
    // falls back to the first row, Obj. The result is null only when the menus offer the kind no
    // form.
    return forms.empty() ? nullptr : forms.front();
}

std::vector<FileType> dialogTypes(const std::vector<const Form*>& forms) {
    std::vector<FileType> types;
    for (const Form* f : forms) types.push_back({std::string(f->description), f->pattern()});
    return types;
}

namespace {

std::string kindsText(const Form& f) {
    // Compares counts, not contents; see kEveryKind.
    if (f.kinds.size() == kEveryKind.size()) return "any block";
    std::string s;
    for (BlockKind k : f.kinds) {
        if (!s.empty()) s += ", ";
        s += kindText(k);
    }
    return s;
}

}  // namespace

std::string formsUsageText() {
    std::string text =
        "forms: extract writes the \"out\" form whose extension ends OUT (else the\n"
        "first for the block), export those its options choose; inject reads an\n"
        "\"in\" form chosen by the block:\n";
    for (const Form& f : table()) {
        std::string line = "  " + std::string(f.direction == Out ? "out " : "in  ") + std::string(f.name);
        // Pads the name column to 24 characters but always adds at least one space, so a long name
        // shifts its row instead of touching the extension. "  out materials-json" is 20
        // characters and grows to 24; the extension ".json" then ends at 29 and is padded to 32.
        line.resize(std::max<size_t>(line.size() + 1, 24), ' ');
        std::string ext = f.extension.empty() ? "any" : std::string(f.extension);
        line += ext;
        line.resize(std::max<size_t>(line.size() + 1, 32), ' ');
        line += std::string(f.description) + " (" + kindsText(f) + ")\n";
        text += line;
    }
    return text;
}

std::string formsMarkdownTable() {
    std::string text = "| Form | Way | Extension | Description | Blocks | Extract |\n|---|---|---|---|---|---|\n";
    for (const Form& f : table()) {
        text += "| `" + std::string(f.name) + "` | " + (f.direction == Out ? "out" : "in") + " | " +
                (f.extension.empty() ? std::string("any") : "`" + std::string(f.extension) + "`") + " | " +
                std::string(f.description) + " | ";
        std::string kinds;
        if (f.kinds.size() == kEveryKind.size()) kinds = "any";
        else
            for (BlockKind k : f.kinds) kinds += (kinds.empty() ? "" : ", ") + ("`" + std::string(kindText(k)) + "`");
        // Import rows also have offeredByMenus set, so the direction must be tested too or they
        // would show "yes" under Extract.
        text += kinds + " | " + (f.direction == Out && f.offeredByMenus ? "yes" : "") + " |\n";
    }
    return text;
}

std::string formChoices(std::initializer_list<FormId> ids) {
    std::string s;
    for (FormId id : ids) {
        if (!s.empty()) s += '|';
        // Only the name is written, without the direction, so ids from both directions could
        // produce the same word twice.
        s += formOf(id).name;
    }
    return s;
}

}  // namespace tavox
