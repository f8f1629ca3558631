/*
 * Decides what a command may do on a block, what must be checked, asked or warned of beforehand,
 * and then runs it. The answers reach runRequest inside a CommandRequest as a path and, if one was
 * picked, a form; it opens no file dialog itself. Reading and writing are left to the form, which
 * gets the byte order, open files and progress through a context. Commands that change a file
 * reload it in the session, and an empty result means there was nothing to do.
 */
#include "commands/requests.h"

#include "assets/edits.h"
#include "assets/input_stream.h"
#include "commands/exports.h"
#include "model/emg.h"

namespace tavox {

namespace {

constexpr const char* kWriting = "Writing...";

}  // namespace

bool isCommandEnabled(Command command, BlockKind kind) {
    switch (command) {
        case Command::RawDump:
        case Command::CloseFile:
            return true;
        case Command::Extract:
            return kind == BlockKind::Dds || kind == BlockKind::Emg || kind == BlockKind::Emo ||
                   kind == BlockKind::Ema || kind == BlockKind::File;
        case Command::Inject:
            // Every block but a file and a single material: their bytes are
            // replaced, a mesh takes an OBJ's positions, a value is shown.
            return kind != BlockKind::File && kind != BlockKind::Material;
        case Command::ToggleVisibility:
            return kind == BlockKind::Emg;
    }
    return false;
}

CommandResult runRequest(Session& session, const CommandRequest& r) {
    const AssetBlock& block = r.block;
    const ProgressFn progress = [&](int64_t done, int64_t total) { session.ui().progress(kWriting, done, total); };
    switch (r.command) {
        case Command::Extract:
        case Command::RawDump: {
            // A form named in the request wins. Otherwise a raw dump takes the Bytes form whatever
            // the path's ending, and an extraction lets the block's kind and the path decide.
            const Form* form = r.form                          ? r.form
                               : r.command == Command::RawDump ? &formOf(FormId::Bytes)
                                                               : extractFormFor(block.kind(), r.path);
            // No form, one that cannot write, or one not meant for this kind ends the request
            // without a message.
            if (!form || !form->write || !form->appliesTo(block.kind())) return CommandResult::nothing();
            // The context only points at this map, so it must live until the form has returned.
            const OpenFilesMap files = session.tree().openFilesMap();
            ExportContext ctx{session.mode(), &files, progress};
            CommandResult result = form->write(ctx, block, r.path);
            // Sent after a failure as well, so that the progress display is not left part way.
            session.ui().progress(kWriting, 1, 1);
            return result;
        }
        case Command::Inject: {
            // A form named in the request skips this branch and goes on to the import below.
            if (block.kind() == BlockKind::MaterialValue && !r.form) return showMaterialValue(session.mode(), block);
            const Form* form = r.form ? r.form : importFormFor(block.kind(), r.path);
            if (!form || !form->read || !form->appliesTo(block.kind())) return CommandResult::nothing();
            const OpenFilesMap files = session.tree().openFilesMap();
            const auto file = files.find(block.path);
            ImportContext ctx;
            ctx.mode = session.mode();
            ctx.progress = progress;
            ctx.resize = r.resize;
            ctx.dryRun = r.dryRun;
            // Null when the block's file is not among the open ones; otherwise it points at an
            // object reached through `files`, which outlives the call.
            ctx.file = file != files.end() ? file->second.get() : nullptr;
            CommandResult result = form->read(ctx, block, r.path);
            session.ui().progress(kWriting, 1, 1);
            // An import can move or resize blocks, so the listing is renewed, but only after
            // success.
            if (result.ok) session.reloadFile(block.path);
            return result;
        }
        case Command::ToggleVisibility:
            try {
                toggleVisibilityFlag(session.mode(), block);
            } catch (const Edition::Exception& e) {
                // Returning here skips the reload below, which is for a flag that was toggled.
                return CommandResult::failed(e.what(), e.path());
            }
            session.reloadFile(block.path);
            return CommandResult::done({block.path});
        case Command::CloseFile:
            break;  // a tree item's business: the menus close it
    }
    return CommandResult::nothing();
}

// No value means the command may go on to its question; a result means it stops there with that
// result. An unreadable mesh stops silently, while a file that does not open gives a message.
std::optional<CommandResult> checkBeforeAsking(EndianMode mode, Command command, const AssetBlock& block) {
    if (command == Command::Extract && block.kind() == BlockKind::Emg) {
        EmgMesh mesh;
        if (!mesh.readEmg(mode, block.path, block.offset, false)) return CommandResult::nothing();
    }
    // Every block but a mesh (an OBJ's positions) or a material value (shown)
    // is replaced by a file: its own file must open first.
    if (command == Command::Inject && importFormFor(block.kind(), "") == &formOf(FormId::SameSizeBytes)) {
        InputStream probe;
        if (!probe.open(block.path)) return CommandResult::failed(kUnableToOpen, block.path);
    }
    return std::nullopt;
}

std::optional<Message> noticeBeforeRunning(const CommandRequest& request) {
    if (request.command != Command::Extract || request.block.kind() != BlockKind::Emo) return std::nullopt;
    // Finds the form by the same rule as runRequest, so the warning matches what will be written:
    // a model going to OBJ gets it, any other form does not.
    const Form* form = request.form ? request.form : extractFormFor(BlockKind::Emo, request.path);
    if (!form || form->id != FormId::Obj) return std::nullopt;
    return Message{kEmoExportWarning, "Warning", MessageIcon::Warning};
}

// An empty Question stands for nothing to ask. A model "body" in "a.emo" proposes
// "a.emo_body.obj", and the type list comes from the forms its kind can be extracted to.
Question questionFor(Command command, const AssetBlock& block) {
    using Kind = Question::Kind;
    switch (command) {
        case Command::Extract: {
            std::string proposed;
            switch (block.kind()) {
                case BlockKind::Emg: proposed = block.path + ".obj"; break;
                case BlockKind::Emo: proposed = block.path + "_" + block.name + ".obj"; break;
                case BlockKind::Ema: proposed = block.path + "_" + block.name + ".glb"; break;
                case BlockKind::Dds: proposed = block.path + ".dds"; break;
                case BlockKind::File: proposed = block.path + ".offsets.txt"; break;
                default: return {};
            }
            return {Kind::FileToWrite, proposed, dialogTypes(extractForms(block.kind()))};
        }
        // Proposes the block's bare name, without the file's path or an added ending, and offers
        // no types because the bytes go out as they are.
        case Command::RawDump: return {Kind::FileToWrite, block.name, {}};
        case Command::Inject:
            // No path is chosen yet, so the form is looked up by kind alone; a kind without one
            // has no file to ask for.
            if (!importFormFor(block.kind(), "")) return {};
            return {Kind::FileToRead, "", dialogTypes(importForms(block.kind()))};
        case Command::ToggleVisibility:
        case Command::CloseFile: break;
    }
    return {};
}

}  // namespace tavox
