#pragma once
// The forms blocks go out in and come back in, in one table.
//
// Each form has an id (the name the command line takes), a description (the
// file dialogs' filters), its file extension, the kinds of block it applies
// to, and the function that writes it (an export form) or reads it into a
// block (an import form). The menus' dialogs, the command line's usage and
// options, the batch export and the README's table of forms all come from
// here: adding a form is adding its row and its function.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_block.h"
#include "assets/byte_order.h"
#include "assets/inflate.h"
#include "commands/command_result.h"
#include "commands/companions.h"

namespace tavox {

enum class FormId : uint8_t {
    // Out
    Obj,             // a mesh, or every mesh part of a model, as Wavefront OBJ
    Smd,             // a model's skeleton as Studiomdl Data
    AnimationSmds,   // an animation block's skeleton and animations as SMD files in a folder
    Glb,             // glTF binary
    Gltf,            // glTF JSON with its buffer and pictures beside it
    Dds,             // a texture's bytes
    Png,             // a texture's top level as a PNG picture
    Offsets,         // a file's offsets listing
    Bytes,           // any block's bytes
    MaterialsJson,   // the materials of an "#EMM" block as JSON
    MoveListsText,   // the three move lists of a "#BCM" block as text
    MoveListsJson,   // the same as JSON
    ShaderText,      // a shader's description and disassembly
    // In
    ObjPositions,    // an OBJ's vertex positions into a mesh of the same vertex count
    GlbModel,        // a glTF binary model's meshes rebuilt into a model's or a mesh's parts
    GltfModel,       // the same from glTF JSON with its files beside it
    DdsBytes,        // a DDS file in the texture's place
    PngPicture,      // a PNG picture encoded into the texture's own format, its levels made anew
    EmgBytes,        // an EMG file in the mesh's place
    EmoBytes,        // an EMO file in the model's place
    EmbBytes,        // an EMB file in the container's place
    SameSizeBytes,   // a file in the block's place
    MaterialValues,  // a materials JSON's values into its "#EMM" block
};

enum class FormDirection : uint8_t { Export, Import };

// What an export form writes with: the read mode, the open files (a model's
// companions are found among them) and where long work reports.
struct ExportContext {
    EndianMode mode = EndianMode::Little;
    const OpenFilesMap* files = nullptr;
    ProgressFn progress;
    // A block that runs past the end of its file (or whose file cannot be
    // opened) is refused rather than written short, as the batch export
    // wants; a single dump writes the bytes that exist.
    bool wholeBlocksOnly = false;
};

// What an import form reads with.
struct ImportContext {
    EndianMode mode = EndianMode::Little;
    ProgressFn progress;
    // Threads that long work (encoding a texture) may use; 0: one per core.
    unsigned jobs = 0;
    // New bytes of another size than the block's may go in: the containers
    // around it are re-laid out. The block's file, as listed, says which
    // containers hold it.
    bool resize = false;
    const AssetBlock* file = nullptr;
    // Say what would be done and write nothing (a glTF model: the matching).
    bool dryRun = false;
    // Rebuild every part a glTF model brings, even one that is what our
    // export of it gives.
    bool rebuildAll = false;
};

// Writes the block in the form to `path` (for a form that writes a folder,
// the folder). The result names the files written, the main one last.
using ExportFn = std::function<CommandResult(const ExportContext&, const AssetBlock&, const std::string& path)>;
// Reads `path` into the block's file. The result names the file changed.
using ImportFn = std::function<CommandResult(const ImportContext&, const AssetBlock&, const std::string& path)>;

struct Form {
    FormId id;
    FormDirection direction;
    std::string_view name;         // the command line's name for it
    std::string_view description;  // as the file dialogs show it
    std::string_view extension;    // ".obj"; empty: any name; "/" ends a folder's
    // How a name asks for the form: its extension at the end of the name,
    // compared without case unless this is set (".smd" is asked for in lower
    // case only).
    bool extensionCaseSensitive = false;
    // Offered by Extract (in the menus and `tavox extract`); the others are
    // written by the batch export only, or come in through Inject.
    bool offeredByMenus = false;
    std::vector<BlockKind> kinds;
    ExportFn write;
    ImportFn read;

    bool appliesTo(BlockKind kind) const;
    // The dialog filter's pattern: "*" + the extension ("*.obj"), or "*".
    std::string pattern() const;
    // Whether `fileName` asks for this form by its extension.
    bool namedBy(std::string_view fileName) const;
};

// The table, exports first, in the order the dialogs offer them.
std::span<const Form> allForms();
const Form& formOf(FormId id);
// The form with this command-line name and direction, or null.
const Form* formNamed(std::string_view name, FormDirection direction);

// The forms Extract offers for a kind, in dialog order.
std::vector<const Form*> extractForms(BlockKind kind);
// The form a chosen name asks for on a block of this kind: the first
// offered form whose extension the name ends in, else the kind's first
// offered form (an OBJ for a mesh or a model, glTF binary for an animation
// block, the bytes of a texture, the listing of a file). Null when Extract
// offers nothing for the kind.
const Form* extractFormFor(BlockKind kind, std::string_view fileName);

// The import forms a block of this kind takes that a file's name asks for
// (those with an extension), in dialog order.
std::vector<const Form*> importForms(BlockKind kind);
// The form Inject reads `fileName` in on a block of this kind: the import
// form whose extension the name ends in, else the kind's own (the OBJ
// positions of a mesh, the bytes of any other block). Null for a material
// value, whose Inject shows the value.
const Form* importFormFor(BlockKind kind, std::string_view fileName);

// The dialog filters of some forms.
std::vector<FileType> dialogTypes(const std::vector<const Form*>& forms);

// The text of the command line's usage that lists the forms, and the README's
// table of forms (Markdown), made from the table.
std::string formsUsageText();
std::string formsMarkdownTable();

// The names of the forms a batch option takes ("glb|gltf|obj").
std::string formChoices(std::initializer_list<FormId> ids);

}  // namespace tavox
