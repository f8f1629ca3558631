#include "commands/commands.h"

#include "assets/edits.h"
#include "assets/files.h"
#include "assets/input_stream.h"
#include "assets/output_file.h"
#include "commands/model_commands.h"
#include "commands/name_text.h"
#include "commands/texture_export.h"

namespace tavox {

namespace {

constexpr const char* kWriting = "Writing...";

// The block's bytes, as stored, to `chosen`.
CommandResult dumpBlockTo(Session& session, const AssetBlock& block, const std::string& chosen) {
    InputStream in;
    if (!in.open(block.path)) return CommandResult::failed(kUnableToOpen, block.path);
    if (!in.seek(block.offset)) return CommandResult::nothing();
    OutputFile out;
    if (!out.create(chosen)) return CommandResult::failed(kUnableToCreate, chosen);
    ProgressFn progress = [&](int64_t done, int64_t total) { session.ui().progress(kWriting, done, total); };
    bool written = copyBlock(session.mode(), in, block.offset, block.size, out, progress);
    written = out.close() && written;
    session.ui().progress(kWriting, 1, 1);
    if (!written) return CommandResult::failed(kUnableToWrite, chosen);
    return CommandResult::done({chosen});
}

// Extract on a texture: its bytes, or the decoded picture for a ".png" name.
CommandResult extractTexture(Session& session, const AssetBlock& block) {
    const std::string chosen = session.saveDialog(session.lastSavePath, block.path + ".dds",
                                                  {{"DDS texture", "*.dds"}, {"PNG picture", "*.png"}});
    if (chosen.empty()) return CommandResult::nothing();
    if (endsWithIgnoringCase(chosen, ".png")) return writeDdsPng(session, block, chosen);
    return dumpBlockTo(session, block, chosen);
}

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
            return kind == BlockKind::Dds || kind == BlockKind::Emg || kind == BlockKind::MaterialValue;
        case Command::ToggleVisibility:
            return kind == BlockKind::Emg;
    }
    return false;
}

CommandResult runCommand(Session& session, Command command, TreeItem* item) {
    const std::shared_ptr<AssetBlock> block = session.tree().blockForItem(item);
    if (!block) return CommandResult::nothing();
    switch (command) {
        case Command::Extract: return extractBlock(session, *block);
        case Command::Inject: return injectBlock(session, *block);
        case Command::ToggleVisibility: return toggleVisibility(session, *block);
        case Command::RawDump: return rawDump(session, *block, "");
        case Command::CloseFile:
            session.tree().closeFile(item);
            return CommandResult::done();
    }
    return CommandResult::nothing();
}

CommandResult extractBlock(Session& session, const AssetBlock& block) {
    switch (block.kind()) {
        case BlockKind::Emg: return exportEmgToObj(session, block);
        case BlockKind::Emo: return exportEmoModel(session, block);
        case BlockKind::Ema: return exportEmaToGltf(session, block);
        case BlockKind::Dds: return extractTexture(session, block);
        case BlockKind::File: return writeOffsetsListing(session, block);
        case BlockKind::Unknown:
        case BlockKind::Emb:
        case BlockKind::Emm:
        case BlockKind::Bcm:
        case BlockKind::Shader:
        case BlockKind::Material:
        case BlockKind::MaterialValue: break;
    }
    return CommandResult::nothing();
}

CommandResult injectBlock(Session& session, const AssetBlock& block) {
    switch (block.kind()) {
        case BlockKind::Emg: return injectEmgCommand(session, block);
        case BlockKind::MaterialValue: return showMaterialValue(session, block);
        case BlockKind::Unknown:
        case BlockKind::File:
        case BlockKind::Emb:
        case BlockKind::Emo:
        case BlockKind::Emm:
        case BlockKind::Ema:
        case BlockKind::Bcm:
        case BlockKind::Dds:
        case BlockKind::Shader:
        case BlockKind::Material: break;
    }
    return injectSameSize(session, block);
}

CommandResult rawDump(Session& session, const AssetBlock& block, const std::string& defaultName) {
    const std::string chosen = session.saveDialog(session.lastSavePath, defaultName.empty() ? block.name : defaultName);
    if (chosen.empty()) return CommandResult::nothing();
    return dumpBlockTo(session, block, chosen);
}

CommandResult writeOffsetsListing(Session& session, const AssetBlock& block) {
    const std::string chosen =
        session.saveDialog(session.lastSavePath, block.path + ".offsets.txt", {{"Offsets listing", "*.txt"}});
    if (chosen.empty()) return CommandResult::nothing();
    OutputFile out;
    if (!out.create(chosen)) return CommandResult::failed(kUnableToCreate, chosen);
    bool written = out.write(offsetsListing(block));
    written = out.close() && written;
    if (!written) return CommandResult::failed(kUnableToWrite, chosen);
    return CommandResult::done({chosen});
}

CommandResult injectSameSize(Session& session, const AssetBlock& block) {
    {
        InputStream probe;
        if (!probe.open(block.path)) return CommandResult::failed(kUnableToOpen, block.path);
    }
    const std::string chosen = session.openDialog(session.lastSavePath, "");
    if (chosen.empty()) return CommandResult::nothing();
    InputStream source;
    if (!source.open(chosen)) return CommandResult::failed(kUnableToOpen, chosen);
    if (source.size() != block.size)
        return CommandResult::failed("Invalid file size (must match target block size)"
                                     "Please export this DDS first to check its properties",
                                     chosen);
    try {
        replaceBlock(session.mode(), block, source,
                     [&](int64_t done, int64_t total) { session.ui().progress(kWriting, done, total); });
    } catch (const Edition::Exception& e) {
        session.ui().progress(kWriting, 1, 1);
        return CommandResult::failed(e.what(), e.path());
    }
    session.ui().progress(kWriting, 1, 1);
    session.reloadFile(block.path);
    return CommandResult::done({block.path});
}

CommandResult toggleVisibility(Session& session, const AssetBlock& block) {
    try {
        toggleVisibilityFlag(session.mode(), block);
    } catch (const Edition::Exception& e) {
        return CommandResult::failed(e.what(), e.path());
    }
    session.reloadFile(block.path);
    return CommandResult::done({block.path});
}

}  // namespace tavox
