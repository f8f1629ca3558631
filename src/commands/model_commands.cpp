/*
 * Runs the export and inject commands on meshes, models, skeletons and materials. The exports
 * share one path: a name comes from the save dialog or the caller, its ending picks the format,
 * and an OutputFile is created, filled and closed before success is reported. An empty answer from
 * a dialog ends a command quietly, while a failure returns a message with the path it concerns.
 * Names that isGltfName accepts are handed to exportGltfCommand, which reports its own result. The
 * injection changes the block's own file, so the session has to list that file again afterwards.
 */
#include "commands/model_commands.h"

#include "anim/smd.h"
#include "assets/edits.h"
#include "assets/output_file.h"
#include "commands/gltf_export.h"
#include "commands/name_text.h"
#include "model/emg.h"
#include "model/emm.h"
#include "model/obj_export.h"
#include "model/obj_import.h"

namespace tavox {

namespace {

const FileType kObj{"Wavefront OBJ", "*.obj"};
const FileType kSmd{"Studiomdl Data skeleton", "*.smd"};
const FileType kGlb{"glTF binary", "*.glb"};
const FileType kGltf{"glTF with its files beside it", "*.gltf"};

}  // namespace

CommandResult exportEmgToObj(Session& session, const AssetBlock& block) {
    EmgMesh mesh;
    if (!mesh.readEmg(session.mode(), block.path, block.offset, false)) return CommandResult::nothing();
    const std::string chosen = session.saveDialog(session.lastSavePath, block.path + ".obj", {kObj, kGlb, kGltf});
    if (chosen.empty()) return CommandResult::nothing();
    if (isGltfName(chosen)) return exportGltfCommand(session, block, chosen);
    OutputFile out;
    if (!out.create(chosen)) return CommandResult::failed(kUnableToCreate, chosen);
    // The faces are tried only once the vertices have been written.
    bool ok = writeObjVertices(out, mesh) && writeObjFaces(out, mesh);
    // close() stands on the left so that it runs even after a failed write; with the operands
    // swapped, && would skip it. A failure on closing counts as a failed write too.
    ok = out.close() && ok;
    if (!ok) return CommandResult::failed(kUnableToWrite, chosen);
    return CommandResult::done({chosen});
}

CommandResult exportEmoModel(Session& session, const AssetBlock& block) {
    session.message(kEmoExportWarning, "Warning", MessageIcon::Warning);
    const std::string chosen =
        session.saveDialog(session.lastSavePath, block.path + "_" + block.name + ".obj", {kObj, kSmd, kGlb, kGltf});
    if (chosen.empty()) return CommandResult::nothing();
    if (isGltfName(chosen)) return exportGltfCommand(session, block, chosen);
    // The comparison keeps case: "body.smd" takes this branch, while "body.SMD" does not and goes
    // on to the OBJ export.
    if (endsWith(chosen, ".smd")) return exportSmd(session, block, chosen);
    return exportEmoToObj(session, block, chosen);
}

CommandResult exportEmoToObj(Session& session, const AssetBlock& block, const std::string& fileName) {
    OutputFile out;
    if (!out.create(fileName)) return CommandResult::failed(kUnableToCreate, fileName);
    bool ok = writeModelObj(session.mode(), block, out);
    ok = out.close() && ok;
    if (!ok) return CommandResult::failed(kUnableToWrite, fileName);
    return CommandResult::done({fileName});
}

CommandResult exportSmd(Session& session, const AssetBlock& block, const std::string& outputPath) {
    OutputFile out;
    if (!out.create(outputPath)) return CommandResult::failed(kUnableToCreate, outputPath);
    try {
        writeSmd(session.mode(), out, block);
    } catch (const SMD::Exception& e) {
        // The outcome of this close is not looked at, since the export has already failed. The
        // message and path come from the exception, so the path need not be outputPath.
        out.close();
        return CommandResult::failed(e.what(), e.path());
    }
    if (!out.close()) return CommandResult::failed(kUnableToWrite, outputPath);
    return CommandResult::done({outputPath});
}

CommandResult exportEmaToGltf(Session& session, const AssetBlock& block) {
    const std::string chosen = session.saveDialog(session.lastSavePath, block.path + "_" + block.name + ".glb", {kGlb, kGltf});
    if (chosen.empty()) return CommandResult::nothing();
    return exportGltfCommand(session, block, chosen);
}

CommandResult injectEmgCommand(Session& session, const AssetBlock& block) {
    const std::string chosen = session.openDialog(session.lastSavePath, "");
    if (chosen.empty()) return CommandResult::nothing();
    try {
        // False ends the command with no message and no reload; failures with something to say
        // arrive as exceptions.
        if (!injectObjIntoEmg(session.mode(), block, chosen)) return CommandResult::nothing();
    } catch (const Edition::Exception& e) {
        return CommandResult::failed(e.what(), e.path());
    }
    session.reloadFile(block.path);
    return CommandResult::done({block.path});
}

CommandResult showMaterialValue(Session& session, const AssetBlock& block) {
    std::string name, text;
    if (!readMaterialValue(session.mode(), block, name, text)) return CommandResult::nothing();
    return CommandResult::information(text, name);
}

}  // namespace tavox
